// Benchmark (not a test): the start-up of VntDesktop, from exec to the first
// answered probe (--reloaded, private Xvfb, no session bus), and its idle
// memory: RSS, anonymous RSS, and whether a GL library is mapped. Printed
// beside the figures measured before start-up and memory were worked on.
//
//   node tests/e2e/bench/startup-memory.js [runs]
//
// VNT_OUTPUT_DIR defaults to build/release/out.
'use strict';

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run } = require('../lib/target');

process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(__dirname, '..', '..', '..', 'build', 'release', 'out');
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1'; // as a user runs it
const RUNS = Number(process.argv[2] || 10);

// Before: exec to first probe, RSS, anonymous RSS, GL mapped.
const PREVIOUS = { startMs: 350, rssMb: 104, anonMb: 20, gl: true };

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
async function startOnce(target) {
  const start = process.hrtime.bigint();
  const child = target.start([]);
  for (;;) {
    if (await probeOnce(target.range.first)) break;
    if (child.exitCode !== null) throw new Error(`program ended: ${child.log.join('\n')}`);
    if (process.hrtime.bigint() - start > 20_000_000_000n) throw new Error('no answer within 20 s');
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

async function stop(target, child) {
  child.kill('SIGTERM');
  await vnt.exitOf(child);
}

// The first start on a fresh X server does the most: GTK leaves what it
// learnt of the server's visuals on the root window for later programs.
run('bench-startup', async (target) => {
  const times = [];
  const memory = [];
  for (let i = 0; i < RUNS; ++i) {
    const { child, ms } = await startOnce(target);
    times.push(ms);
    if (i === 0 || i === RUNS - 1) {
      await vnt.sleep(2000); // idle: the tray, the window and the first records are done
      memory.push(memoryOf(child.pid));
    }
    await stop(target, child);
  }
  const later = times.slice(1).sort((a, b) => a - b);
  const median = later.length ? later[Math.floor(later.length / 2)] : NaN;
  const f = (v) => v.toFixed(1).padStart(7);
  const mem = (m) => `RSS ${f(m.rssMb)} MB   anonymous ${f(m.anonMb)} MB   file ${f(m.fileMb)} MB   ` +
    `GL mapped: ${m.gl.length ? m.gl.join(', ') : 'no'}`;
  console.log('start-up, exec to first answered probe');
  console.log(`  now:      first start on a fresh X server ${f(times[0])} ms`);
  if (later.length) {
    console.log(`            later starts (${later.length}): median ${f(median)} ms   min ${f(later[0])} ms   ` +
      `max ${f(later[later.length - 1])} ms`);
  }
  console.log(`  before:   about ${f(PREVIOUS.startMs)} ms`);
  console.log('idle memory');
  console.log(`  now:      first start  ${mem(memory[0])}`);
  if (memory.length > 1) console.log(`            later start  ${mem(memory[1])}`);
  console.log(`  before:   RSS ${f(PREVIOUS.rssMb)} MB   anonymous ${f(PREVIOUS.anonMb)} MB   GL mapped: ${PREVIOUS.gl ? 'yes' : 'no'}`);
}, { kind: 'desktop', ports: 3 }).catch((error) => {
  console.error(error);
  process.exit(1);
});
