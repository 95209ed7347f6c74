// Benchmark (not a test): the authenticated request round trip and the
// requests per second on one connection, beside a bare Node `ws` echo server
// measured with the same client in the same run.
//
//   node tests/e2e/bench/session-roundtrip.js [requests]
//
// VNT_E2E_TARGET=host|desktop picks the program (see ../lib/target.js);
// VNT_OUTPUT_DIR defaults to build/release/out.
'use strict';

const path = require('node:path');
const WebSocket = require('ws');
const vnt = require('../lib/vnt');
const { run } = require('../lib/target');

process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(__dirname, '..', '..', '..', 'build', 'release', 'out');
// The program's default log level: the debug level would measure the log.
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1';
const COUNT = Number(process.argv[2] || 20000);
const WINDOW = 64;

// A request answered at once without starting a process: SHELL with an
// unsupported verb.
function request(handle) {
  return vnt.frame({ alias: 1, handle, request: 4, method: 3 }, vnt.str('bench'), vnt.str('/'), vnt.u32(0));
}

// Latency of one request at a time, then throughput with WINDOW in flight.
async function measure(client) {
  const latencies = [];
  for (let i = 0; i < Math.min(COUNT, 5000); ++i) {
    const start = process.hrtime.bigint();
    client.send(request(i & 0xffff));
    if (!(await client.next())) throw new Error('no reply');
    latencies.push(Number(process.hrtime.bigint() - start) / 1000);
  }
  latencies.sort((a, b) => a - b);
  const start = process.hrtime.bigint();
  let sent = 0;
  for (; sent < Math.min(WINDOW, COUNT); ++sent) client.send(request(sent & 0xffff));
  for (let received = 0; received < COUNT; ++received) {
    if (!(await client.next())) throw new Error('no reply');
    if (sent < COUNT) client.send(request(sent++ & 0xffff));
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))].toFixed(1);
  return { p50: at(0.5), p99: at(0.99), perSecond: Math.round(COUNT / seconds) };
}

function report(name, r) {
  console.log(`${name.padEnd(28)} round trip p50 ${r.p50.padStart(8)} us  p99 ${r.p99.padStart(8)} us  ` +
    `${String(r.perSecond).padStart(8)} requests/s (${WINDOW} in flight)`);
}

async function main() {
  // The bare echo server, in this process.
  const echo = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
  echo.on('connection', (ws) => ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary })));
  await new Promise((resolve) => echo.once('listening', resolve));
  const echoClient = await vnt.Client.open(echo.address().port);
  report('node ws echo server', await measure(echoClient));
  await echoClient.close();
  echo.close();

  await run('bench', async (target) => {
    target.start();
    const port = await vnt.waitForListening(target.range);
    const client = await vnt.Client.open(port);
    await client.nextText();
    await vnt.authenticate(client, { ver: 1 });
    report(`VntDesktop session (${target.kind})`, await measure(client));
    await client.close();
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
