// Benchmark (not a test): the round trip of a small library call by value
// (vnttest_add of the test library) beside the registry CLOSE KEY round trip
// on the same connection, so the call path's own cost shows.
//
//   node tests/e2e/bench/call-roundtrip.js [requests]
//
// VNT_E2E_TARGET=host|desktop picks the program (default: the program
// VntDesktop itself, see ../lib/target.js);
// VNT_OUTPUT_DIR defaults to build/release/out, the test library to
// build/release/tests/libvnttest.so.
'use strict';

const path = require('node:path');
const vnt = require('../lib/vnt');
const { run } = require('../lib/target');
const { latency } = require('../lib/latency');

const build = path.join(__dirname, '..', '..', '..', 'build', 'release');
process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(build, 'out');
const LIBRARY = process.env.VNT_TEST_LIBRARY || path.join(build, 'tests', 'libvnttest.so');
const COUNT = Number(process.argv[2] || 5000);

function int(v) {
  return Buffer.concat([vnt.u32(0), vnt.u32(4), vnt.u16(13), Buffer.from([0, 0]), vnt.u32(v), vnt.u16(2)]);
}
const requests = {
  'registry CLOSE KEY': (handle) => vnt.frame({ alias: 1, handle, request: 3, method: 1 }, vnt.u32(0)),
  'call vnttest_add(i, 1)': (handle) =>
    vnt.frame({ alias: 1, handle, request: 5, method: 1 }, vnt.str('vnttest_add'), vnt.u32(2), int(handle), int(1)),
};

async function main() {
  await run('callbench', async (target) => {
    target.start();
    const port = await vnt.waitForListening(target.range);
    const client = await vnt.Client.open(port);
    await client.nextText();
    await vnt.authenticate(client, { ver: 1 });
    client.send(vnt.frame({ alias: 1, handle: 0, request: 5, method: 1 }, vnt.str(LIBRARY), vnt.u32(0)));
    await client.next();
    for (const [name, make] of Object.entries(requests)) {
      await latency(client, make, COUNT); // warm up
      const r = await latency(client, make, COUNT);
      console.log(`${name.padEnd(26)} round trip p50 ${r.p50.padStart(8)} us  p99 ${r.p99.padStart(8)} us (${target.kind})`);
    }
    await client.close();
  }, { kind: process.env.VNT_E2E_TARGET || 'desktop' });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
