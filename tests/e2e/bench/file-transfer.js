// Benchmark (not a test): a 200 MB file moved in 65 000-byte blocks into the
// machine (COPY SERVER2CLIENT + COPY SERVER BLOCK) and back out (COPY
// CLIENT2SERVER + COPY CLIENT BLOCK), one block per round trip as the client
// does, beside the same blocks through a bare Node `ws` echo server.
//
//   node tests/e2e/bench/file-transfer.js [megabytes]
//
// Runs the program VntDesktop under a private Xvfb (see ../lib/target.js);
// VNT_OUTPUT_DIR defaults to build/release/out.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const WebSocket = require('ws');
const vnt = require('../lib/vnt');
const { run } = require('../lib/target');

process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(__dirname, '..', '..', '..', 'build', 'release', 'out');
// The program's default log level: the debug level would measure the log.
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1';
const MB = Number(process.argv[2] || 200);
const SIZE = MB * 1000 * 1000;
const BLOCK = 65000;
const COUNT = Math.ceil(SIZE / BLOCK);

function block(i) {
  const b = Buffer.alloc(Math.min(BLOCK, SIZE - i * BLOCK));
  b.fill(i & 0xff);
  return b;
}

function rate(bytes, start) {
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return `${(bytes / 1e6 / seconds).toFixed(1).padStart(7)} MB/s (${seconds.toFixed(2)} s)`;
}

async function echo() {
  const server = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
  server.on('connection', (ws) => ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary })));
  await new Promise((resolve) => server.once('listening', resolve));
  const client = await vnt.Client.open(server.address().port);
  const start = process.hrtime.bigint();
  for (let i = 0; i < COUNT; ++i) {
    client.send(block(i));
    assert.ok(await client.next(10000));
  }
  console.log(`node ws echo server          ${MB} MB in ${BLOCK}-byte blocks, round trips: ${rate(SIZE, start)}`);
  await client.close();
  server.close();
}

async function program() {
  await run('bench-transfer', async (target) => {
    target.start();
    const client = await vnt.Client.open(await vnt.waitForListening(target.range));
    await client.nextText();
    await vnt.authenticate(client, { ver: 1 });
    let handle = 0;
    const call = async (method, ...params) => {
      handle = (handle + 1) & 0xffff;
      client.send(vnt.frame({ alias: 1, handle, request: 2, method }, ...params));
      const m = await client.next(30000);
      assert.ok(m, `no reply to method ${method}`);
      return vnt.parseReply(m.data, true).body;
    };
    let start = process.hrtime.bigint();
    let reply = await call(4, vnt.str('bench.bin'), vnt.u32(SIZE), vnt.u16(COUNT));
    assert.equal(reply.toString('latin1'), '{"response": true}\0');
    for (let i = 0; i < COUNT; ++i) {
      const data = block(i);
      reply = await call(5, vnt.u32(data.length), data);
      assert.equal(reply[13], 0x74); // "{"response": t..."
    }
    console.log(`VntDesktop upload            ${MB} MB in ${BLOCK}-byte blocks:              ${rate(SIZE, start)}`);
    assert.equal(fs.statSync(path.join(target.box.dirs.work, 'bench.bin')).size, SIZE);

    start = process.hrtime.bigint();
    reply = await call(2, vnt.str('bench.bin'), vnt.u16(BLOCK), Buffer.from([1]));
    assert.match(reply.toString('latin1'), /"fileId": 1/);
    let total = 0;
    for (let n = 1; n <= COUNT; ++n) total += (await call(3, vnt.u16(1), vnt.u16(n))).length;
    assert.equal(total, SIZE);
    console.log(`VntDesktop download          ${MB} MB in ${BLOCK}-byte blocks:              ${rate(SIZE, start)}`);
    await client.close();
  }, { kind: 'desktop' });
}

echo().then(program).catch((error) => {
  console.error(error);
  process.exit(1);
});
