// Helpers of the end-to-end tests: a private environment, the program under
// test, HTTP requests, and a WebSocket client speaking the client protocol
// (token exchange and request frames) with Node's own crypto and `ws`.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const WebSocket = require('ws');

const TOKEN_KEY = 'E2eTokenKey-0123456789abcdefghij'; // 32 characters

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function until(what, test, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A private folder tree: HOME, XDG folders, TMPDIR and the registry folder.
function privateEnvironment(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vnt-e2e-${name}-`));
  const dirs = {};
  for (const d of ['home', 'config', 'data', 'cache', 'runtime', 'tmp', 'registry', 'work']) {
    dirs[d] = path.join(root, d);
    fs.mkdirSync(dirs[d], { mode: 0o700 });
  }
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
    VNT_REGISTRY_DIR: dirs.registry,
    VNT_TOKEN_KEY: TOKEN_KEY,
    // No session bus: the toolkit neither reaches the desktop's nor forks to
    // start one (a forked child would pass for a second instance).
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, 'no-bus')}`,
  };
  delete env.XDG_SESSION_ID;
  return { root, dirs, env, cleanup: () => fs.rmSync(root, { recursive: true, force: true }) };
}

function portFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

// Port ranges are blocks of PORT_BLOCK ports from 20000 up to the system's
// ephemeral range (32768 and up, where the outgoing connections of tests
// running beside this one take ports). A test holds its block by a lock file
// naming its pid (created exclusively, taken over only from a process that
// has ended), so that tests running at once never share a port: an instance
// of one would answer the probe of another. tests/shell/program_sandbox.h
// holds blocks the same way.
const PORT_BLOCK = 8;
const PORT_LOCKS = '/tmp/vnt-test-ports'; // whatever TMPDIR a test sets: every test must see every lock

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// Holds the block starting at `first` for this process; false when a live
// process holds it.
function holdBlock(first) {
  const file = path.join(PORT_LOCKS, String(first));
  for (let attempt = 0; attempt < 2; ++attempt) {
    try {
      fs.writeFileSync(file, String(process.pid), { flag: 'wx' });
      return true;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      const holder = Number(fs.readFileSync(file, 'utf8'));
      if (holder && alive(holder)) return false;
      fs.rmSync(file, { force: true });  // left by a test that ended without releasing it
    }
  }
  return false;
}

// A range of `count` free loopback ports, away from the usual ones, held
// until its release().
async function freePortRange(count) {
  if (count > PORT_BLOCK) throw new Error(`at most ${PORT_BLOCK} ports a test`);
  fs.mkdirSync(PORT_LOCKS, { recursive: true, mode: 0o1777 });
  const blocks = Math.floor((32768 - 20000) / PORT_BLOCK);
  for (let attempt = 0; attempt < 200; ++attempt) {
    const first = 20000 + PORT_BLOCK * Math.floor(Math.random() * blocks);
    if (!holdBlock(first)) continue;
    let ok = true;
    for (let p = first; p < first + count && ok; ++p) ok = await portFree(p);
    const release = () => fs.rmSync(path.join(PORT_LOCKS, String(first)), { force: true });
    if (ok) return { first, last: first + count - 1, release };
    release();
  }
  throw new Error('no free port range');
}

// Another program's listener on `port`: it closes every connection at once.
async function holdPort(port) {
  const server = net.createServer((socket) => socket.destroy());
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return server;
}

// Runs the program; collects its standard error (the log of the test host).
function startProgram(command, args, options) {
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  const collect = (chunk) => log.push(...chunk.toString().split('\n').filter((l) => l));
  child.stdout.on('data', collect);
  child.stderr.on('data', collect);
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.log = log;
  if (process.env.VNT_E2E_VERBOSE) child.stderr.on('data', (c) => process.stderr.write(c));
  return child;
}

async function exitOf(child, timeoutMs = 10000) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('program did not end')), timeoutMs);
  });
  try {
    return await Promise.race([child.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

function httpRequest(port, method, urlPath, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: urlPath, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.setTimeout(5000, () => req.destroy(new Error('HTTP timeout')));
    req.end();
  });
}

async function probe(port) {
  try {
    const res = await httpRequest(port, 'GET', '/rur_probe?jsoncallback=cb');
    return res.status === 200 && res.body.startsWith('cb(');
  } catch {
    return false;
  }
}

// The port of the range on which an instance answers the probe.
async function waitForListening(range, timeoutMs = 15000, exceptPort = 0) {
  return until(`an instance on ${range.first}-${range.last}`, async () => {
    for (let p = range.first; p <= range.last; ++p) if (p !== exceptPort && (await probe(p))) return p;
    return 0;
  }, timeoutMs);
}

// A WebSocket client with a queue of received messages.
class Client {
  static async open(port) {
    const client = new Client();
    client.ws = new WebSocket(`ws://127.0.0.1:${port}/`);
    client.messages = [];
    client.waiters = [];
    client.closed = new Promise((resolve) => client.ws.on('close', (code) => resolve(code)));
    client.ws.on('message', (data, isBinary) => {
      const message = { data: Buffer.from(data), isBinary };
      const waiter = client.waiters.shift();
      if (waiter) waiter(message);
      else client.messages.push(message);
    });
    client.ws.on('error', () => {});
    await new Promise((resolve, reject) => {
      client.ws.once('open', resolve);
      client.ws.once('error', reject);
    });
    return client;
  }

  // The next message, or null when none arrives in time.
  next(timeoutMs = 5000) {
    if (this.messages.length) return Promise.resolve(this.messages.shift());
    return new Promise((resolve) => {
      const waiter = (m) => {
        clearTimeout(timer);
        resolve(m);
      };
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        resolve(null);
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }

  async nextText(timeoutMs) {
    const m = await this.next(timeoutMs);
    return m ? m.data.toString('latin1') : null;
  }

  send(data) {
    this.ws.send(data);
  }

  isOpen() {
    return this.ws.readyState === WebSocket.OPEN;
  }

  async close() {
    if (this.ws.readyState === WebSocket.OPEN || this.ws.readyState === WebSocket.CONNECTING) this.ws.close();
    await this.closed;
  }
}

function aesCtr(key, ivBase64, data) {
  const cipher = crypto.createCipheriv('aes-256-ctr', Buffer.from(key, 'latin1'), Buffer.from(ivBase64, 'base64'));
  return Buffer.concat([cipher.update(data), cipher.final()]);
}

// Step 1 text as the browser client writes it.
function challenge(clientKey, { ver, iv, tokenKey = TOKEN_KEY } = {}) {
  iv = iv || crypto.randomBytes(16).toString('base64');
  const token = aesCtr(tokenKey, iv, Buffer.from(`key:${clientKey}`, 'latin1')).toString('base64');
  let text = `{"1":"${iv}","2":"${token}"}`;
  if (ver !== undefined) text += `,VER=${ver}`;
  return { text, iv };
}

// The session token of a step-1 answer.
function sessionToken(answer, iv, clientKey) {
  const match = /"2": "([^"]*)"/.exec(answer);
  assert.ok(match, `answer ${answer}`);
  const plain = aesCtr(clientKey || TOKEN_KEY, iv, Buffer.from(match[1], 'base64')).toString('latin1');
  assert.match(plain, /^session:[A-Za-z0-9_-]{256}$/);
  return plain.slice('session:'.length);
}

// The whole exchange; returns the session token.
async function authenticate(client, { clientKey = crypto.randomBytes(24).toString('base64'), ver } = {}) {
  const { text, iv } = challenge(clientKey, { ver });
  client.send(text);
  const answer = await client.nextText();
  assert.ok(answer, 'no answer to step 1');
  const token = sessionToken(answer, iv, clientKey);
  client.send(token);
  assert.equal(await client.nextText(), 'OK');
  return token;
}

// Request frames: [u16 alias] u16 handle, u16 request, u16 method, params.
function u16(v) {
  const b = Buffer.alloc(2);
  b.writeUInt16BE(v);
  return b;
}
function u32(v) {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(v >>> 0);
  return b;
}
function str(text) {
  const bytes = Buffer.from(text, 'latin1');
  return Buffer.concat([u16(bytes.length + 1), bytes, Buffer.from([0])]);
}
function frame({ alias, handle, request, method }, ...params) {
  const head = alias === undefined ? [] : [u16(alias)];
  return Buffer.concat([...head, u16(handle), u16(request), u16(method), ...params]);
}
// Reply frame: [u16 alias] u16 handle, u32 length, body.
function parseReply(data, withAlias) {
  let at = 0;
  const reply = {};
  if (withAlias) (reply.alias = data.readUInt16BE(0)), (at = 2);
  reply.handle = data.readUInt16BE(at);
  const length = data.readUInt32BE(at + 2);
  reply.body = data.subarray(at + 6, at + 6 + length);
  reply.text = reply.body.toString('latin1').replace(/\0$/, '');
  return reply;
}

function osExec(alias, handle, command, flags = 0) {
  return frame({ alias, handle, request: 4, method: 1 }, str(command), u16(flags));
}

module.exports = {
  TOKEN_KEY, sleep, until, privateEnvironment, freePortRange, holdPort, startProgram, exitOf, httpRequest, probe,
  waitForListening, Client, challenge, sessionToken, authenticate, frame, parseReply, osExec, str, u16, u32,
};
