// The TCP client service end to end, against a Node peer.
'use strict';

const assert = require('node:assert/strict');
const net = require('node:net');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');
const { openSession, text } = require('./session');

const { u16, u32, str } = vnt;

// A string parameter holding raw bytes.
function bytes(buffer) {
  return Buffer.concat([u16(buffer.length + 1), buffer, Buffer.from([0])]);
}

// A peer that hands each accepted socket, with what it received, to the test.
async function peer() {
  const sockets = [];
  const waiting = [];
  const server = net.createServer((socket) => {
    socket.received = Buffer.alloc(0);
    socket.on('data', (d) => (socket.received = Buffer.concat([socket.received, d])));
    const w = waiting.shift();
    if (w) w(socket);
    else sockets.push(socket);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.accepted = () => (sockets.length ? Promise.resolve(sockets.shift()) : new Promise((r) => waiting.push(r)));
  return server;
}

function received(data) {
  return Buffer.concat([u32(1), u32(data.length + 1), data, Buffer.from([0])]);
}

main({
  async connectSendReceiveClose() {
    await run('tcp', async (target) => {
      const client = await openSession(target);
      const server = await peer();
      const port = server.address().port;
      try {
        const connect = (p, timeout) => client.request(7, 1, [str('127.0.0.1'), u16(p), u32(timeout)]);
        const send = (id, data) => client.request(7, 2, [u32(id), bytes(data), u32(5)]);
        const recv = (id, n, timeout = 5) => client.request(7, 3, [u32(id), u32(n), u32(timeout)]);
        const close = async (id) => text(await client.request(7, 4, [u32(id)]));

        const reply = JSON.parse(text(await connect(port, 2)));
        assert.equal(reply.response, true);
        assert.ok(reply.handle >= 256, `handle ${reply.handle}`);
        const id = reply.handle;
        const socket = await server.accepted();

        const raw = Buffer.from([0x00, 0x80, 0xff, 0x41]);
        assert.equal(text(await send(id, raw)), '{"response": true}');
        await vnt.until('bytes at the peer', () => socket.received.length >= 4);
        assert.deepEqual(socket.received, raw);
        socket.write(raw);
        assert.deepEqual(await recv(id, 4), received(raw));

        // Two pieces 300 ms apart arrive as one message.
        socket.write('hello ');
        setTimeout(() => socket.write('world'), 300);
        assert.deepEqual(await recv(id, 11), received(Buffer.from('hello world')));

        // The peer closing early: the failure reply.
        socket.end('abc');
        assert.deepEqual(await recv(id, 5), u32(0));
        assert.equal(await close(id), '{"response": true}');
        assert.equal(await close(id), '{"response": false}');

        // Nothing listens: false after about the time-out.
        const dead = await peer();
        const deadPort = dead.address().port;
        await new Promise((resolve) => dead.close(resolve));
        const start = Date.now();
        assert.equal(text(await connect(deadPort, 2)), '{"response": false}');
        const took = Date.now() - start;
        assert.ok(took >= 1800 && took < 4000, `took ${took} ms`);

        // Ids never issued, descriptor numbers among them, reach nothing.
        for (let fd = 0; fd <= 20; ++fd) {
          assert.equal(text(await send(fd, Buffer.from('x'))), '{"response": false}');
          assert.deepEqual(await recv(fd, 1, 1), u32(0));
          assert.equal(await close(fd), '{"response": false}');
        }
        // The WebSocket itself still works.
        const again = JSON.parse(text(await connect(port, 2)));
        assert.equal(again.response, true);
        assert.equal(await close(again.handle), '{"response": true}');
        assert.ok(client.isOpen());
        await client.close();
      } finally {
        server.close();
      }
    });
  },
});
