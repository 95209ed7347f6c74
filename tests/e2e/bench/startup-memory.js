// Benchmark (not a test): the start-up of VntDesktop, from exec to the first
// answered probe (--reloaded, a fresh private Xvfb for every start, no
// session bus, no tray), and its idle memory: RSS, anonymous RSS, and whether
// a GL library is mapped. Printed beside the earlier figures, the targets, and
// a reference build when one is named (its starts alternate with ours, so
// both see the same machine load).
//
// Idle memory is then measured on each kind of desktop the program meets (the
// median of three starts): the bare X server of the start-up runs, a window
// manager without a tray (openbox), and a window manager with a legacy XEmbed
// tray or with a StatusNotifierItem watcher on a private session bus. A kind
// whose helper is missing is skipped. VNT_BENCH_MEMORY_ONLY=1 measures only these.
//
//   node tests/e2e/bench/startup-memory.js [runs] [reference VntDesktop]
//
// VNT_OUTPUT_DIR defaults to build/release/out.
'use strict';

const fs = require('node:fs');
const { spawn, spawnSync } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run } = require('../lib/target');

process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(__dirname, '..', '..', '..', 'build', 'release', 'out');
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1'; // as a user runs it
const RUNS = Number(process.argv[2] || 10);
const REFERENCE = process.argv[3] || '';

// Earlier figures (nearly idle machine): exec to first probe, RSS,
// anonymous RSS, GL mapped.
const PREVIOUS = [
  { name: 'first', startMs: 350, rssMb: 104, anonMb: 20, gl: true },
  { name: 'eager libs', startMs: 159, rssMb: 49.8, anonMb: 8.8, gl: false },
  { name: 'eager ui', startMs: 89, rssMb: 41.2, anonMb: 7.0, gl: false },
];
// What the program should reach.
const TARGET = { startMs: 150, rssMb: 40, anonMb: 20 };

// Libraries of a GL stack (libglvnd, Mesa drivers and their LLVM).
const GL_LIBRARY = /\/(libGLX?(_\w+)?|libGLdispatch|libEGL(_\w+)?|libOpenGL|libgbm|libLLVM-[\d.]+|libgallium[^/]*|\w+_dri)\.so[^/]*$/;

// One probe on a fresh connection: true when it is answered.
function probeOnce(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    const done = (ok) => {
      socket.destroy();
      resolve(ok);
    };
    socket.setTimeout(2000, () => done(false));
    socket.on('error', () => done(false));
    socket.on('connect', () => socket.write('GET /rur_probe?callback=cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'));
    socket.on('data', (chunk) => {
      text += chunk.toString('latin1');
      if (text.includes('\r\n\r\ncb(')) done(text.startsWith('HTTP/1.1 200'));
    });
  });
}

// Milliseconds from the program's exec to its first answered probe.
async function startOnce(target, program) {
  const start = process.hrtime.bigint();
  const child = vnt.startProgram(program, ['--reloaded', program], { env: target.env, cwd: target.box.dirs.work });
  for (;;) {
    if (await probeOnce(target.range.first)) break;
    if (child.exitCode !== null) throw new Error(`program ended: ${child.log.join('\n')}`);
    if (process.hrtime.bigint() - start > 20_000_000_000n) {
      child.kill('SIGKILL');
      throw new Error('no answer within 20 s');
    }
    await vnt.sleep(1);
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { child, ms };
}

function kb(status, field) {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status);
  return match ? Number(match[1]) : NaN;
}

function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
  const gl = [...new Set(maps.split('\n').map((l) => GL_LIBRARY.exec(l)).filter((m) => m).map((m) => path.basename(m[0])))];
  return { rssMb: kb(status, 'VmRSS') / 1024, anonMb: kb(status, 'RssAnon') / 1024, fileMb: kb(status, 'RssFile') / 1024, gl };
}

async function stop(child) {
  child.kill('SIGTERM');
  await vnt.exitOf(child);
}

const REPO = path.join(__dirname, '..', '..', '..');
const has = (command) => spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
const XEMBED_HOST = path.join(process.env.VNT_OUTPUT_DIR, '..', 'tests', 'xembed_tray_host');
const SNI_WATCHER = path.join(REPO, 'tests', 'tray', 'sni_watcher.py');

// The kinds of desktop, each with what it needs and how it starts.
const DESKTOPS = [
  { name: 'bare X server (window hidden)', needs: [], start: async () => [] },
  { name: 'window manager, no tray (window minimized)', needs: ['openbox'], start: async (env) => [await windowManager(env)] },
  {
    name: 'window manager + XEmbed tray',
    needs: ['openbox', XEMBED_HOST],
    start: async (env) => [await windowManager(env), await lineHelper(XEMBED_HOST, [], env)],
  },
  {
    name: 'window manager + StatusNotifierItem tray',
    needs: ['openbox', 'dbus-daemon', '/usr/bin/python3', SNI_WATCHER],
    start: async (env) => {
      const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus);
      return [bus, await windowManager(env), await lineHelper('/usr/bin/python3', [SNI_WATCHER], env)];
    },
  },
];

function firstLine(child) {
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (chunk) => resolve(chunk.toString().split('\n')[0].trim()));
    child.once('exit', () => reject(new Error(`${child.spawnfile} ended`)));
  });
}

// A helper that says it is ready with a first line.
async function lineHelper(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
  await firstLine(child);
  return child;
}

async function windowManager(env) {
  const child = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  // Ready once it owns the screen's window manager selection.
  for (let i = 0; i < 200; ++i) {
    if (spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env }).stdout.toString().includes('window id')) break;
    await vnt.sleep(10);
  }
  return child;
}

const missing = (desktop) => desktop.needs.filter((need) => (need.includes('/') ? !fs.existsSync(need) : !has(need)));

// One start of `program` on a fresh X server: its time, and its memory after
// two idle seconds when `measure` is set.
async function runOnce(program, measure, desktop = DESKTOPS[0]) {
  let result = null;
  await run('bench-startup', async (target) => {
    const helpers = await desktop.start(target.env);
    const { child, ms } = await startOnce(target, program).catch((error) => {
      for (const helper of helpers) helper.kill();
      throw error;
    });
    result = { ms, memory: null };
    if (measure) {
      await vnt.sleep(2000); // idle: the window, the tray and the first records are done
      result.memory = memoryOf(child.pid);
    }
    await stop(child);
    for (const helper of helpers) helper.kill();
  }, { kind: 'desktop', ports: 3 });
  return result;
}

function report(name, results) {
  const times = results.map((r) => r.ms).sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const memory = results[results.length - 1].memory;
  const f = (v) => v.toFixed(1).padStart(7);
  console.log(`${name.padEnd(10)} start-up: median ${f(median)} ms   min ${f(times[0])} ms   max ${f(times[times.length - 1])} ms`);
  console.log(`${''.padEnd(10)} idle:     RSS ${f(memory.rssMb)} MB   anonymous ${f(memory.anonMb)} MB   ` +
    `file ${f(memory.fileMb)} MB   GL mapped: ${memory.gl.length ? memory.gl.join(', ') : 'no'}`);
}

async function main() {
  const program = path.join(process.env.VNT_OUTPUT_DIR, 'VntDesktop');
  const ours = [];
  const reference = [];
  for (let i = 0; i < RUNS; ++i) {
    ours.push(await runOnce(program, i === RUNS - 1));
    if (REFERENCE) reference.push(await runOnce(REFERENCE, i === RUNS - 1));
  }
  console.log(`exec to first answered probe, ${RUNS} starts each on a fresh X server; idle memory after the last`);
  report('now', ours);
  if (REFERENCE) report('reference', reference);
  const f = (v) => v.toFixed(1).padStart(7);
  for (const before of PREVIOUS) {
    console.log(`${before.name.padEnd(10)} start-up: median ${f(before.startMs)} ms (earlier figure)`);
    console.log(`${''.padEnd(10)} idle:     RSS ${f(before.rssMb)} MB   anonymous ${f(before.anonMb)} MB   ` +
      `GL mapped: ${before.gl ? 'yes' : 'no'}`);
  }
  const times = ours.map((r) => r.ms).sort((a, b) => a - b);
  const memory = ours[ours.length - 1].memory;
  const met = (ok) => (ok ? 'met' : 'not met');
  console.log(`${'target'.padEnd(10)} start-up ${TARGET.startMs} ms: ${met(times[Math.floor(times.length / 2)] <= TARGET.startMs)}   ` +
    `RSS < ${TARGET.rssMb} MB: ${met(memory.rssMb < TARGET.rssMb)}   anonymous < ${TARGET.anonMb} MB: ` +
    `${met(memory.anonMb < TARGET.anonMb)}   no GL: ${met(memory.gl.length === 0)}`);
}

// Idle memory on each kind of desktop: the median RSS of three starts.
async function desktops(program) {
  console.log('idle memory by desktop, median of three starts:');
  for (const desktop of DESKTOPS) {
    const lacking = missing(desktop);
    if (lacking.length) {
      console.log(`  ${desktop.name.padEnd(44)} skipped (missing: ${lacking.join(', ')})`);
      continue;
    }
    const memories = [];
    for (let i = 0; i < 3; ++i) memories.push((await runOnce(program, true, desktop)).memory);
    memories.sort((a, b) => a.rssMb - b.rssMb);
    const m = memories[1];
    const f = (v) => v.toFixed(1).padStart(5);
    console.log(`  ${desktop.name.padEnd(44)} RSS ${f(m.rssMb)} MB   anonymous ${f(m.anonMb)} MB   ` +
      `RSS < ${TARGET.rssMb} MB: ${m.rssMb < TARGET.rssMb ? 'met' : 'not met'}`);
  }
}

(process.env.VNT_BENCH_MEMORY_ONLY ? Promise.resolve() : main()).then(() => desktops(path.join(process.env.VNT_OUTPUT_DIR, 'VntDesktop'))).catch((error) => {
  console.error(error);
  process.exit(1);
});
