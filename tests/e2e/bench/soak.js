// Benchmark (not a test): a listening instance under the traffic of a
// workday of page loads. Probes (each a connection of its own) and WebSocket
// clients that connect, read the platform text and leave without
// authenticating; the instance's resident memory and open descriptors are
// printed before and after, and must stay flat.
//
//   node tests/e2e/bench/soak.js [probes] [websocket-cycles]
//
// Defaults: 100000 probes from 8 clients at once, 1000 WebSocket cycles.
// VNT_E2E_TARGET=host|desktop picks the program (see ../lib/target.js);
// VNT_OUTPUT_DIR defaults to build/release/out.
'use strict';

const net = require('node:net');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run } = require('../lib/target');
const { usage, report } = require('../lib/usage');

process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(__dirname, '..', '..', '..', 'build', 'release', 'out');
// The program's default log level: a workday is not spent at debug level.
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1';
const PROBES = Number(process.argv[2] || 100000);
const CYCLES = Number(process.argv[3] || 1000);
const CLIENTS = 8;
const PROBE = 'GET /rur_probe?jsoncallback=cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n';

// One probe on a connection of its own: resolves once the whole answer came.
function probeOnce(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    socket.setEncoding('latin1');
    socket.on('connect', () => socket.write(PROBE));
    socket.on('data', (chunk) => {
      text += chunk;
      const end = text.indexOf('\r\n\r\n');
      const length = /Content-Length: (\d+)/i.exec(text);
      if (end >= 0 && length && text.length >= end + 4 + Number(length[1])) {
        socket.end();
        resolve();
      }
    });
    socket.on('error', reject);
    socket.on('close', () => resolve());
  });
}

async function probes(port, count) {
  let next = 0;
  const client = async () => {
    while (next < count) {
      next += 1;
      await probeOnce(port);
    }
  };
  const start = process.hrtime.bigint();
  await Promise.all(Array.from({ length: CLIENTS }, client));
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function webSocketCycles(port, count) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; ++i) {
    const client = await vnt.Client.open(port);
    if ((await client.nextText()) === null) throw new Error('no platform text');
    await client.close();
  }
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function main() {
  await run('soak', async (target) => {
    const child = target.start();
    const port = await vnt.waitForListening(target.range);
    await vnt.sleep(500);
    const before = usage(child.pid);
    report(`start (${target.kind})`, before);
    const probeSeconds = await probes(port, PROBES);
    await vnt.sleep(500);
    report(`after ${PROBES} probes (${probeSeconds.toFixed(1)} s)`, usage(child.pid));
    const cycleSeconds = await webSocketCycles(port, CYCLES);
    await vnt.sleep(500);
    const after = usage(child.pid);
    report(`after ${CYCLES} WebSocket cycles (${cycleSeconds.toFixed(1)} s)`, after);
    console.log(`growth: RSS ${((after.rss - before.rss) / 1024).toFixed(1)} MB, open descriptors ${after.fds - before.fds}`);
  }, { kind: process.env.VNT_E2E_TARGET || 'desktop' });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
