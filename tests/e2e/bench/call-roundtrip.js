// Benchmark (not a test): the round trip of a small library call by value
// (vnttest_add of the test library) beside the registry CLOSE KEY round trip
// on the same connection, so the call path's own cost shows; then the first
// load of a library file (each a fresh copy of the test library), which is
// checked in VntLibraryCheck before the program loads it, beside the same
// loads by the program started from a copy of its folder without
// VntLibraryCheck (the loads go on unchecked there).
//
//   node tests/e2e/bench/call-roundtrip.js [requests] [first-loads]
//
// VNT_E2E_TARGET=host|desktop picks the program (default: the program
// VntDesktop itself, see ../lib/target.js);
// VNT_OUTPUT_DIR defaults to build/release/out, the test library to
// build/release/tests/libvnttest.so.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, startClient } = require('../lib/target');
const { latency } = require('../lib/latency');

const build = path.join(__dirname, '..', '..', '..', 'build', 'release');
process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(build, 'out');
// The program's default log level, as for the figures in the README.
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1';
const LIBRARY = process.env.VNT_TEST_LIBRARY || path.join(build, 'tests', 'libvnttest.so');
const COUNT = Number(process.argv[2] || 5000);
const FIRST_LOADS = Number(process.argv[3] || 200);
const KIND = process.env.VNT_E2E_TARGET || 'desktop';

function int(v) {
  return Buffer.concat([vnt.u32(0), vnt.u32(4), vnt.u16(13), Buffer.from([0, 0]), vnt.u32(v), vnt.u16(2)]);
}
const load = (handle, name) => vnt.frame({ alias: 1, handle, request: 5, method: 1 }, vnt.str(name), vnt.u32(0));
const requests = {
  'registry CLOSE KEY': (handle) => vnt.frame({ alias: 1, handle, request: 3, method: 1 }, vnt.u32(0)),
  'call vnttest_add(i, 1)': (handle) =>
    vnt.frame({ alias: 1, handle, request: 5, method: 1 }, vnt.str('vnttest_add'), vnt.u32(2), int(handle), int(1)),
};

async function session(target) {
  return (await startClient(target)).client;
}

// Loads of `count` fresh copies of the test library, one after another.
async function firstLoads(target, client, count) {
  const folder = path.join(target.box.root, 'copies');
  fs.mkdirSync(folder, { recursive: true });
  const copies = Array.from({ length: count }, (_, i) => path.join(folder, `libvntcopy${i}.so`));
  for (const copy of copies) fs.copyFileSync(LIBRARY, copy);
  return latency(client, (handle) => load(handle, copies[handle]), count);
}

function print(name, r, kind) {
  console.log(`${name.padEnd(34)} round trip p50 ${r.p50.padStart(8)} us  p99 ${r.p99.padStart(8)} us (${kind})`);
}

async function main() {
  await run('callbench', async (target) => {
    const client = await session(target);
    client.send(load(0, LIBRARY));
    await client.next();
    for (const [name, make] of Object.entries(requests)) {
      await latency(client, make, COUNT); // warm up
      print(name, await latency(client, make, COUNT), target.kind);
    }
    print('first load of a library file', await firstLoads(target, client, FIRST_LOADS), target.kind);
    await client.close();
  }, { kind: KIND });
  if (KIND !== 'desktop') return;
  // The reference: the program from a copy of its folder without the check.
  await run('callbench-nocheck', async (target) => {
    const folder = path.join(target.box.root, 'program');
    fs.mkdirSync(folder);
    const out = path.dirname(target.program);
    for (const name of fs.readdirSync(out)) {
      if (name !== 'VntLibraryCheck') fs.copyFileSync(path.join(out, name), path.join(folder, name));
    }
    target.program = path.join(folder, path.basename(target.program));
    const client = await session(target);
    print('first load, unchecked (reference)', await firstLoads(target, client, FIRST_LOADS), target.kind);
    await client.close();
  }, { kind: KIND });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
