// Drives the loopback server through the `ws` package, an independent
// WebSocket client: handshake, text and binary messages both ways, a
// fragmented send, ping/pong and the closing handshake.
//
// Usage: node transport.test.js <echo server program>
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');

let WebSocket;
try {
  WebSocket = require('ws');
} catch {
  console.error('the ws package is missing: run "npm ci" in tests/e2e');
  process.exit(77);
}

function startServer(program) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /PORT (\d+)/.exec(output);
      if (match) resolve({ child, port: Number(match[1]) });
    });
    child.on('exit', (code) => reject(new Error(`server ended early with ${code}`)));
  });
}

function open(port) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`);
    ws.once('open', () => resolve(ws));
    ws.once('error', reject);
  });
}

function nextMessage(ws) {
  return new Promise((resolve) => ws.once('message', (data, isBinary) => resolve({ data, isBinary })));
}

async function main() {
  const { child, port } = await startServer(process.argv[2]);
  const ended = new Promise((resolve) => child.on('exit', resolve));
  try {
    const ws = await open(port);

    ws.send('hello, server');
    let reply = await nextMessage(ws);
    assert.equal(reply.isBinary, false);
    assert.equal(reply.data.toString(), 'hello, server');

    const binary = Buffer.alloc(70000, 0);
    for (let i = 0; i < binary.length; i++) binary[i] = i % 251;
    ws.send(binary);
    reply = await nextMessage(ws);
    assert.equal(reply.isBinary, true);
    assert.ok(Buffer.compare(reply.data, binary) === 0, 'binary echo differs');

    ws.send('frag', { fin: false });
    ws.send('men', { fin: false });
    ws.send('ted', { fin: true });
    reply = await nextMessage(ws);
    assert.equal(reply.isBinary, false);
    assert.equal(reply.data.toString(), 'fragmented');

    const pong = new Promise((resolve) => ws.once('pong', resolve));
    ws.ping(Buffer.from('are you there'));
    assert.equal((await pong).toString(), 'are you there');

    const closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
    ws.close(1000, 'done');
    // The server answers with an empty close frame (no status code).
    assert.equal(await closed, 1005);
  } finally {
    child.stdin.end();
  }
  assert.equal(await ended, 0);
  console.log('transport end-to-end: ok');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
