// Benchmark (not a test): a dedicated instance under requests that fail the
// hard way. Library calls that fault, first loads of a library whose
// initialiser faults (each checked in VntLibraryCheck), and 16 MiB TCP
// receives that fail after their time-out on sockets whose peer sends
// nothing; the instance's resident memory and open descriptors (and the
// children it has not reaped) are printed before and after each, and must
// stay flat, and the instance must still serve.
//
//   node tests/e2e/bench/faults-soak.js [faulting-calls] [first-loads] [receives] [aliases]
//
// Defaults: 1000 of each; the receives (1 s time-out each) run on 16 aliases
// at once, one socket each. VNT_E2E_TARGET=host|desktop picks the program
// (see ../lib/target.js); VNT_OUTPUT_DIR defaults to build/release/out, the
// test library to build/release/tests/libvnttest.so (its variants beside it).
'use strict';

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, startClient } = require('../lib/target');
const { usage, report } = require('../lib/usage');

const build = path.join(__dirname, '..', '..', '..', 'build', 'release');
process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(build, 'out');
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1';
const LIBRARY = process.env.VNT_TEST_LIBRARY || path.join(build, 'tests', 'libvnttest.so');
const FAULTING_LIBRARY = path.join(path.dirname(LIBRARY), 'libvnttest-initfault.so');
const CALLS = Number(process.argv[2] || 1000);
const LOADS = Number(process.argv[3] || 1000);
const RECEIVES = Number(process.argv[4] || 1000);
const ALIASES = Number(process.argv[5] || 16);
const RECEIVE_BYTES = 16 * 1024 * 1024;

const { u16, u32, str } = vnt;
const load = (alias, name) => vnt.frame({ alias, handle: 1, request: 5, method: 1 }, str(name), u32(0));

// The children of `pid` that ended and were not waited for.
function zombies(pid) {
  let count = 0;
  for (const entry of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = fs.readFileSync(`/proc/${entry}/status`, 'utf8');
      if (new RegExp(`^PPid:\\s+${pid}$`, 'm').test(status) && /^State:\s+Z/m.test(status)) count += 1;
    } catch {
      // ended meanwhile
    }
  }
  return count;
}

async function ask(client, message, timeoutMs = 10000) {
  client.send(message);
  const reply = await client.next(timeoutMs);
  if (!reply) throw new Error('no reply');
  return vnt.parseReply(reply.data, true);
}

// `count` requests, each answered before the next; every answer must be `expected`.
async function repeat(client, count, message, expected) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; ++i) {
    const body = (await ask(client, message)).body;
    if (!body.equals(expected)) throw new Error(`unexpected reply ${body.toString('hex')}`);
  }
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// `count` failing receives spread over the aliases, one socket each.
async function failedReceives(client, sockets, count) {
  const start = process.hrtime.bigint();
  let sent = 0;
  while (sent < count) {
    const batch = sockets.slice(0, Math.min(sockets.length, count - sent));
    for (const { alias, handle } of batch) {
      client.send(vnt.frame({ alias, handle: 3, request: 7, method: 3 }, u32(handle), u32(RECEIVE_BYTES), u32(1)));
    }
    for (let i = 0; i < batch.length; ++i) {
      const reply = await client.next(30000);
      if (!reply || !vnt.parseReply(reply.data, true).body.equals(u32(0))) throw new Error('a receive did not fail');
    }
    sent += batch.length;
  }
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function line(label, pid) {
  const u = usage(pid);
  report(label, u);
  console.log(`${''.padEnd(34)} children not reaped ${zombies(pid)}`);
  return u;
}

async function main() {
  // The peer: accepts and never sends.
  const held = [];
  const peer = net.createServer((socket) => held.push(socket));
  await new Promise((resolve) => peer.listen(0, '127.0.0.1', resolve));
  try {
    await run('faultsoak', async (target) => {
      const { child, client } = await startClient(target);

      const loaded = Buffer.concat([u32(1), u32(0), u32(0)]);
      const failed = Buffer.concat([u32(-1), u32(0), u32(998)]);
      const crash = vnt.frame({ alias: 1, handle: 2, request: 5, method: 1 }, str('vnttest_crash'), u32(0));
      await repeat(client, 1, load(1, LIBRARY), loaded);
      const sockets = [];
      for (let alias = 1; alias <= ALIASES; ++alias) {
        const reply = JSON.parse((await ask(client,
          vnt.frame({ alias, handle: 4, request: 7, method: 1 }, str('127.0.0.1'), u16(peer.address().port), u32(2)))).text);
        if (!reply.response) throw new Error('no connection to the peer');
        sockets.push({ alias, handle: reply.handle });
      }
      // First uses out of the way: ten faulting calls and loads. (No receive:
      // a socket that kept the buffer of its failed receive would hide it.)
      await repeat(client, 10, crash, failed);
      await repeat(client, 10, load(1, FAULTING_LIBRARY), failed);
      await vnt.sleep(500);
      const before = line(`start (${target.kind})`, child.pid);

      const callSeconds = await repeat(client, CALLS, crash, failed);
      line(`after ${CALLS} faulting calls (${callSeconds.toFixed(1)} s)`, child.pid);
      const loadSeconds = await repeat(client, LOADS, load(1, FAULTING_LIBRARY), failed);
      line(`after ${LOADS} faulting loads (${loadSeconds.toFixed(1)} s)`, child.pid);
      const receiveSeconds = await failedReceives(client, sockets, RECEIVES);
      await vnt.sleep(500);
      const after = line(`after ${RECEIVES} failed receives (${receiveSeconds.toFixed(1)} s)`, child.pid);

      // Still serving.
      const add = vnt.frame({ alias: 1, handle: 5, request: 5, method: 1 }, str('vnttest_add'), u32(0));
      if ((await ask(client, add)).body.readUInt32BE(0) !== 1) throw new Error('the instance no longer serves');
      console.log(`growth: RSS ${((after.rss - before.rss) / 1024).toFixed(1)} MB, ` +
        `anonymous ${((after.anon - before.anon) / 1024).toFixed(1)} MB, open descriptors ${after.fds - before.fds}`);
      await client.close();
    }, { kind: process.env.VNT_E2E_TARGET || 'desktop' });
  } finally {
    for (const socket of held) socket.destroy();
    peer.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
