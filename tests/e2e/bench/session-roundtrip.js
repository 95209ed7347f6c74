// Benchmark (not a test): the authenticated request round trip and the
// requests per second on one connection, beside a bare Node `ws` echo server
// measured with the same client in the same run, both after a warm-up. Each
// round measures the echo server and a fresh instance in turns, so both see
// the same machine load; the ratios of every round and their medians are
// printed beside the targets.
//
//   node tests/e2e/bench/session-roundtrip.js [requests] [rounds]
//
// VNT_E2E_TARGET=host|desktop picks the program (default: the program
// VntDesktop itself under a private Xvfb, see ../lib/target.js);
// VNT_OUTPUT_DIR defaults to build/release/out; VNT_BENCH_ECHO=process puts
// the echo server in a process of its own.
'use strict';

const path = require('node:path');
const { spawn } = require('node:child_process');
const WebSocket = require('ws');
const vnt = require('../lib/vnt');
const { run } = require('../lib/target');

process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(__dirname, '..', '..', '..', 'build', 'release', 'out');
// The program's default log level: the debug level would measure the log.
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1';
const COUNT = Number(process.argv[2] || 20000);
const ROUNDS = Number(process.argv[3] || 3);
const WINDOW = 64;
const KIND = process.env.VNT_E2E_TARGET || 'desktop';
// VntDesktop against the echo server: at most these ratios (throughput at least).
const TARGET = { p50: 1.1, p99: 1.5, perSecond: 1.0 };

// A request answered at once without starting a process: SHELL with an
// unsupported verb.
function request(handle) {
  return vnt.frame({ alias: 1, handle, request: 4, method: 3 }, vnt.str('bench'), vnt.str('/'), vnt.u32(0));
}

// Both servers are warmed up first (first-use paths, the client's own JIT),
// then measured in turns: a slice of one, a slice of the other, so that a
// change of the machine's state during the round (which processors the
// threads share, their clock) falls on both alike.
const WARM_UP = 1000;
const SLICES = 10;
// Unmeasured requests at the start of each slice: the server just measured
// has let its threads sleep meanwhile, and the first round trips of a slice
// would measure the switch between servers rather than either server.
const SLICE_WARM_UP = 20;

// One request at a time, `count` times; each round trip (us) goes to
// `latencies` when given.
async function roundTrips(client, count, latencies = null) {
  for (let i = 0; i < count; ++i) {
    const start = process.hrtime.bigint();
    client.send(request(i & 0xffff));
    if (!(await client.next())) throw new Error('no reply');
    if (latencies) latencies.push(Number(process.hrtime.bigint() - start) / 1000);
  }
}

async function latencySlice(client, count, latencies) {
  await roundTrips(client, SLICE_WARM_UP);
  await roundTrips(client, count, latencies);
}

// WINDOW requests in flight: the seconds `count` replies took.
async function throughputSlice(client, count) {
  const start = process.hrtime.bigint();
  let sent = 0;
  for (; sent < Math.min(WINDOW, count); ++sent) client.send(request(sent & 0xffff));
  for (let received = 0; received < count; ++received) {
    if (!(await client.next())) throw new Error('no reply');
    if (sent < count) client.send(request(sent++ & 0xffff));
  }
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// The round's figures of each client, measured in turns.
async function measureInTurns(clients) {
  for (const client of clients) await roundTrips(client, WARM_UP);
  const latencies = clients.map(() => []);
  const seconds = clients.map(() => 0);
  const perLatencySlice = Math.ceil(Math.min(COUNT, 5000) / SLICES);
  const perThroughputSlice = Math.ceil(COUNT / SLICES);
  for (let slice = 0; slice < SLICES; ++slice) {
    for (let i = 0; i < clients.length; ++i) await latencySlice(clients[i], perLatencySlice, latencies[i]);
  }
  for (let slice = 0; slice < SLICES; ++slice) {
    for (let i = 0; i < clients.length; ++i) seconds[i] += await throughputSlice(clients[i], perThroughputSlice);
  }
  return clients.map((_, i) => {
    const sorted = latencies[i].sort((x, y) => x - y);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { p50: at(0.5), p99: at(0.99), perSecond: (perThroughputSlice * SLICES) / seconds[i] };
  });
}

function report(name, r) {
  console.log(`${name.padEnd(28)} round trip p50 ${r.p50.toFixed(1).padStart(8)} us  p99 ${r.p99.toFixed(1).padStart(8)} us  ` +
    `${String(Math.round(r.perSecond)).padStart(8)} requests/s (${WINDOW} in flight)`);
}

function ratios(ours, echo) {
  return { p50: ours.p50 / echo.p50, p99: ours.p99 / echo.p99, perSecond: ours.perSecond / echo.perSecond };
}

function reportRatios(name, r) {
  const mark = (key, ok) => `${r[key].toFixed(2)}x ${ok ? 'met' : 'not met'}`;
  console.log(`${name.padEnd(28)} p50 ${mark('p50', r.p50 <= TARGET.p50)} (target <= ${TARGET.p50}x)  ` +
    `p99 ${mark('p99', r.p99 <= TARGET.p99)} (<= ${TARGET.p99}x)  ` +
    `throughput ${mark('perSecond', r.perSecond >= TARGET.perSecond)} (>= ${TARGET.perSecond}x)`);
}

// The reference echo server runs in the client's own process, as the figures
// the targets were set against did; VNT_BENCH_ECHO=process runs it in a
// process of its own, as VntDesktop is (then every round trip wakes another
// process on both sides).
const ECHO_SERVER = `
  const WebSocket = require('ws');
  const echo = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
  echo.on('connection', (ws) => ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary })));
  echo.once('listening', () => process.stdout.write(echo.address().port + '\\n'));
`;

// An echo server: its port and how to stop it.
async function startEcho() {
  if (process.env.VNT_BENCH_ECHO !== 'process') {
    const echo = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
    echo.on('connection', (ws) => ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary })));
    await new Promise((resolve) => echo.once('listening', resolve));
    return { port: echo.address().port, stop: () => echo.close() };
  }
  const server = spawn(process.execPath, ['-e', ECHO_SERVER], {
    cwd: path.join(__dirname, '..'), stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(Number(text.trim()));
    });
    server.once('exit', (code) => reject(new Error(`echo server ended with ${code}`)));
  });
  return { port, stop: () => server.kill() };
}

// One round: a fresh instance and a fresh echo server, measured in turns.
async function measureRound() {
  let result = null;
  await run('bench', async (target) => {
    target.start();
    const port = await vnt.waitForListening(target.range);
    const ours = await vnt.Client.open(port);
    await ours.nextText();
    await vnt.authenticate(ours, { ver: 1 });
    const echoServer = await startEcho();
    try {
      const echo = await vnt.Client.open(echoServer.port);
      const [echoResult, oursResult] = await measureInTurns([echo, ours]);
      result = { echo: echoResult, ours: oursResult };
      await echo.close();
    } finally {
      echoServer.stop();
    }
    await ours.close();
  }, { kind: KIND });
  return result;
}

async function main() {
  const all = [];
  for (let round = 1; round <= ROUNDS; ++round) {
    const { echo, ours } = await measureRound();
    console.log(`round ${round}`);
    report('  node ws echo server', echo);
    report(`  VntDesktop (${KIND})`, ours);
    const r = ratios(ours, echo);
    reportRatios('  VntDesktop / echo', r);
    all.push(r);
  }
  const median = (key) => all.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(all.length / 2)];
  reportRatios(`median of ${ROUNDS} rounds`, { p50: median('p50'), p99: median('p99'), perSecond: median('perSecond') });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
