// The program under test. VNT_E2E_TARGET names it:
//  - "host": the console host of the session layer (tests/vnt_session_host),
//    ports from VNT_TEST_PORTS;
//  - "desktop": the program VntDesktop under a private Xvfb, ports from its
//    StartPort/EndPort settings (VNT_START_PORT/VNT_END_PORT).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const vnt = require('./vnt');

function testTool(name) {
  return path.join(process.env.VNT_OUTPUT_DIR || '', '..', 'tests', name);
}

function programPath(kind) {
  if (kind === 'host') return process.env.VNT_SESSION_HOST || testTool('vnt_session_host');
  return process.env.VNT_DESKTOP || path.join(process.env.VNT_OUTPUT_DIR || '', 'VntDesktop');
}

// Options that start no serving instance, or that say where it is installed.
const SPECIAL_OPTIONS = ['--stopall', '--killall', '--restarted', '--reloaded', '--enabled', '--disabled', '--clean'];

// A private X server for the desktop program on a display it picks itself
// (it writes the number to fd 3 once it is ready); stopped by pid. -noreset
// keeps it from resetting when its last client leaves, which would refuse a
// program starting in that moment.
async function startXvfb(env) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    env,
  });
  const display = await new Promise((resolve) => {
    let text = '';
    const timer = setTimeout(() => resolve(''), 30000);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    xvfb.on('exit', () => {
      clearTimeout(timer);
      resolve('');
    });
  });
  if (!display) {
    xvfb.kill('SIGKILL');
    throw new Error('no Xvfb display');
  }
  return { display: `:${display}`, stop: () => xvfb.kill('SIGTERM') };
}

// Sets up the environment, the ports and (for the desktop) the display.
async function prepare(name, { ports = 6, kind = process.env.VNT_E2E_TARGET || 'host' } = {}) {
  const box = vnt.privateEnvironment(name);
  const range = await vnt.freePortRange(ports);
  const env = box.env;
  env.VNT_TEST_PORTS = `${range.first}-${range.last}`;
  env.VNT_START_PORT = String(range.first);
  env.VNT_END_PORT = String(range.last);
  if (!env.VNT_TEST_LOG_LEVEL) env.VNT_TEST_LOG_LEVEL = '7'; // the most verbose unless asked otherwise
  // Message boxes of the program are recorded here, never shown.
  const dialogFile = path.join(box.root, 'dialogs.txt');
  env.VNT_DIALOG_RECORD = dialogFile;
  let xvfb = null;
  const logFile = path.join(box.root, 'vnt.log');
  // The program's settings tool (see tools/vnt-settings.cpp); its output.
  const settings = (...args) => {
    const result = spawnSync(process.env.VNT_SETTINGS_TOOL || testTool('../tools/vnt-settings'), args, { env });
    if (result.status !== 0) throw new Error(`settings tool ${args.join(' ')}: ${result.stderr}`);
    return result.stdout.toString();
  };
  if (kind === 'desktop') {
    xvfb = await startXvfb(env);
    env.DISPLAY = xvfb.display;
    settings(`StartPort=${range.first}`, `EndPort=${range.last}`, `LogLevel=${env.VNT_TEST_LOG_LEVEL}`, 'LogOnFile=1',
      `LogFileName=${logFile}`);
  }
  const children = [];
  const target = {
    kind,
    box,
    range,
    env,
    logFile,
    settings,
    program: programPath(kind),
    // The message boxes the program showed ("title|text" lines).
    dialogs: () => (fs.existsSync(dialogFile) ? fs.readFileSync(dialogFile, 'utf8') : ''),
    start(args = [], options = {}) {
      // A plain start of the program relaunches itself from a copy; naming the
      // installed path keeps the instance under test in this process.
      if (kind === 'desktop' && !args.some((a) => SPECIAL_OPTIONS.includes(a))) args = ['--reloaded', this.program, ...args];
      const child = vnt.startProgram(this.program, args, { env, cwd: options.cwd || box.dirs.work });
      children.push(child);
      return child;
    },
    // Every log line of the child: its output and, for the program, its log file.
    logLines(child) {
      const lines = [...child.log];
      if (fs.existsSync(logFile)) lines.push(...fs.readFileSync(logFile, 'utf8').split(/\r?\n/));
      return lines;
    },
    // Every instance of this test on its ports is asked to stop, then killed.
    async cleanup() {
      for (let p = range.first; p <= range.last; ++p) await vnt.httpRequest(p, 'GET', '/rur_stop').catch(() => {});
      await vnt.sleep(300);
      for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
      // Spare instances are not our children: find them through their ports.
      killByEnvironment(box.root);
      if (xvfb) xvfb.stop();
      box.cleanup();
      range.release();
    },
  };
  return target;
}

// The instances of a test (pid -> argv), found through their private
// environment: spares and relaunched copies are not our children.
function instancesOf(target) {
  const name = path.basename(target.program);
  const all = processesWithRegistry(target.env.VNT_REGISTRY_DIR);
  return Object.fromEntries(Object.entries(all).filter(([, args]) => path.basename(args[0] || '') === name));
}

// The loopback ports on which process `pid` listens (its sockets in LISTEN
// state in /proc/net/tcp).
function listeningPorts(pid) {
  const sockets = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) sockets.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const ports = [];
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const [, local, , state, , , , , , inode] = line.trim().split(/\s+/);
    if (state === '0A' && sockets.has(inode)) ports.push(parseInt(local.split(':')[1], 16));
  }
  return ports;
}

function processesWithRegistry(registryDir) {
  const found = {};
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'latin1');
      if (!env.includes(`VNT_REGISTRY_DIR=${registryDir}\0`)) continue;
      found[pid] = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').filter((a) => a);
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

function killByEnvironment(root) {
  for (const pid of Object.keys(processesWithRegistry(path.join(root, 'registry')))) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // gone
    }
  }
}

// Runs a test body with a prepared target and always cleans up.
async function run(name, body, options) {
  const target = await prepare(name, options);
  try {
    await body(target);
  } finally {
    await target.cleanup();
  }
}

// Runs the named cases of a script one after another; any failure fails it.
async function main(cases) {
  let failed = 0;
  for (const [name, body] of Object.entries(cases)) {
    try {
      await body();
      console.log(`ok ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAILED ${name}: ${error && error.stack ? error.stack : error}`);
    }
  }
  process.exit(failed ? 1 : 0);
}

// Starts the target and opens an authenticated protocol-1 client of it, as
// the browser does: the program, its port and the client.
async function startClient(target) {
  const child = target.start();
  const port = await vnt.waitForListening(target.range);
  const client = await vnt.Client.open(port);
  await client.nextText(); // the platform text
  await vnt.authenticate(client, { ver: 1 });
  return { child, port, client };
}

module.exports = { prepare, run, main, instancesOf, listeningPorts, startClient };
