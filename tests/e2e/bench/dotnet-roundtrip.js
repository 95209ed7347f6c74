// Benchmark (not a test): what hosting .NET costs. The first CREATE (the
// runtime's start, the helper assembly's StartUp and the test assembly's
// load) and the program's resident memory before and after it, then the
// round trip of INVOKE Add(i, 1) beside the registry CLOSE KEY round trip on
// the same connection.
//
//   node tests/e2e/bench/dotnet-roundtrip.js [requests]
//
// VNT_E2E_TARGET=host|desktop picks the program (see ../lib/target.js); by
// default the program itself, as the helper assembly Telmora.dll stands
// beside it and not beside the console host (a CREATE that cannot start the
// runtime gets no reply);
// VNT_OUTPUT_DIR defaults to build/release/out, the test assembly to
// build/release/tests/VntDotnetTests.dll.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, startClient } = require('../lib/target');
const { latency } = require('../lib/latency');
const dotnet = require('../lib/dotnet');

const build = path.join(__dirname, '..', '..', '..', 'build', 'release');
process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(build, 'out');
const ASSEMBLY = process.env.VNT_DOTNET_TEST_ASSEMBLY || path.join(build, 'tests', 'VntDotnetTests.dll');
const COUNT = Number(process.argv[2] || 5000);
// Quiet: at the tests' level every request would be logged (and kept by the
// window's log view).
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1';

function residentMB(pid) {
  const match = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return (Number(match[1]) / 1024).toFixed(1);
}

async function main() {
  await run('dotnetbench', async (target) => {
    const { child, client } = await startClient(target);

    const before = residentMB(child.pid);
    const start = process.hrtime.bigint();
    const create = dotnet.createBody({ assembly: ASSEMBLY, nameSpace: 'VntTests.Samples', className: 'Calculator' });
    client.send(vnt.frame({ alias: 1, handle: 0, request: dotnet.SERVICE, method: 2 }, create));
    const created = await client.next(60000);
    if (!created) throw new Error('no object was created');
    const handle = vnt.parseReply(created.data, true).body.readUInt32BE(0);
    const startMs = (Number(process.hrtime.bigint() - start) / 1e6).toFixed(0);
    console.log(`first CREATE ${startMs} ms; resident ${before} MB before, ${residentMB(child.pid)} MB after (${target.kind})`);

    const requests = {
      'registry CLOSE KEY': (h) => vnt.frame({ alias: 1, handle: h, request: 3, method: 1 }, vnt.u32(0)),
      'INVOKE Add(i, 1)': (h) => vnt.frame({ alias: 1, handle: h, request: dotnet.SERVICE, method: 1 },
        dotnet.invokeBody({ handle, member: 'Add', params: [dotnet.int(h), dotnet.int(1)] })),
    };
    for (const [name, make] of Object.entries(requests)) {
      await latency(client, make, COUNT); // warm up
      const r = await latency(client, make, COUNT);
      console.log(`${name.padEnd(20)} round trip p50 ${r.p50.padStart(8)} us  p99 ${r.p99.padStart(8)} us, ` +
        `resident ${residentMB(child.pid)} MB after (${target.kind})`);
    }
    await client.close();
  }, { kind: process.env.VNT_E2E_TARGET || 'desktop' });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
