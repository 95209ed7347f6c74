// Library calls end to end: the test library (libvnttest.so, built into the
// tests folder, its variants beside it) loaded and called by the program
// through a WebSocket client.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, main, instancesOf, listeningPorts, startClient } = require('../lib/target');
const { openSession, text, u8 } = require('./session');

const { u16, u32, str } = vnt;
const LIBRARY = process.env.VNT_TEST_LIBRARY;
// A variant of the test library whose loading goes wrong (see vnttest.c).
const variant = (name) => path.join(path.dirname(LIBRARY), `libvnttest-${name}.so`);
const NOTHING = Buffer.alloc(0);

function i32(v) {
  const b = Buffer.alloc(4);
  b.writeInt32BE(v);
  return b;
}

// One parameter: reference length, size, kind, attr, scale, value or block, mode.
function param({ ref = 0, size, kind, value, mode = 2 }) {
  return Buffer.concat([u32(ref), u32(size), u16(kind), u8(0x11), u8(0x22), value, u16(mode)]);
}
const int = (v, mode = 2) => param({ size: 4, kind: 13, value: i32(v), mode });
const ushort = (v) => param({ size: 2, kind: 14, value: u16(v) });
function double(d) {
  const b = Buffer.alloc(8);
  b.writeDoubleBE(d);
  return param({ size: 8, kind: 23, value: b });
}
function float(f) {
  const b = Buffer.alloc(4);
  b.writeFloatBE(f);
  return param({ size: 4, kind: 15, value: b });
}

function load(client, name, params = []) {
  return client.request(5, 1, [str(name), u32(params.length), ...params]);
}

// result, the parameters' reply bytes (a Buffer), return value, last error.
function decode(body) {
  return {
    result: body.readInt32BE(0),
    params: body.subarray(4, body.length - 8),
    ret: body.readInt32BE(body.length - 8),
    err: body.readUInt32BE(body.length - 4),
  };
}

main({
  async loadsAndCallsThroughTheWire() {
    await run('calls', async (target) => {
      target.env.LD_LIBRARY_PATH = path.dirname(LIBRARY);
      const client = await openSession(target);

      assert.deepEqual(decode(await load(client, LIBRARY)), { result: 1, params: Buffer.alloc(0), ret: 0, err: 0 });
      assert.deepEqual(decode(await load(client, 'vnttest')), { result: 1, params: Buffer.alloc(0), ret: 0, err: 0 });

      // By value: int, unsigned 2 bytes, double and float; parameters come back.
      let r = decode(await load(client, 'vnttest_add', [int(2), int(40)]));
      assert.deepEqual([r.result, r.ret, r.err], [1, 42, 0]);
      assert.deepEqual(r.params, Buffer.concat([int(2), int(40)]));
      assert.equal(decode(await load(client, 'vnttest_u16', [ushort(0xffff)])).ret, 65535);
      assert.equal(decode(await load(client, 'vnttest_scale', [double(1.5), float(2)])).ret, 300);

      // By reference: the int is incremented in the reply.
      r = decode(await load(client, 'vnttest_increment', [int(41, 1)]));
      assert.deepEqual([r.result, r.ret], [1, 42]);
      assert.deepEqual(r.params, int(42, 1));

      // A block filled through its address: the value part is zeros.
      const block = param({ ref: 10, size: 4, kind: 14, value: Buffer.alloc(10, 0x2e) });
      r = decode(await load(client, 'vnttest_fill', [block, int(10)]));
      assert.equal(r.ret, 10);
      assert.deepEqual(r.params.subarray(0, 12 + 4 + 10 + 2), Buffer.concat([
        u32(10), u32(4), u16(14), u8(0x11), u8(0x22), Buffer.alloc(4), Buffer.from('abcdefghij'), u16(2)]));

      // 17 arguments call nothing; an unknown name answers -1.
      const seventeen = Array.from({ length: 17 }, (_, i) => int(i));
      assert.deepEqual(decode(await load(client, 'vnttest_sum16', seventeen)), { result: 0, params: Buffer.alloc(0), ret: 0, err: 0 });
      assert.deepEqual(decode(await load(client, 'no_such_name_at_all')), { result: -1, params: Buffer.alloc(0), ret: 0, err: 0 });

      // A NULL dereference answers -1 with 998; the next call works.
      assert.deepEqual(decode(await load(client, 'vnttest_crash')), { result: -1, params: Buffer.alloc(0), ret: 0, err: 998 });
      assert.equal(decode(await load(client, 'vnttest_add', [int(1), int(2)])).ret, 3);

      // Cancel drops the bare-name library's one reference, then nothing is left of it.
      assert.equal(text(await client.request(5, 2, [str('vnttest'), u8(0)])), '{"response": true}');
      assert.equal(text(await client.request(5, 2, [str('vnttest'), u8(0)])), '{"response": false}');
      // Short requests: the empty reply, nothing called.
      assert.equal((await client.request(5, 1, [str('vnttest_add'), u32(2), int(1)])).length, 0);
      assert.ok(client.isOpen());
      await client.close();
    });
  },

  async aLibraryWhoseInitialiserFaultsIsNeverLoaded() {
    await run('calls-initfault', async (target) => {
      const client = await openSession(target);
      // Each load is checked again, and fails alone.
      for (let round = 0; round < 2; ++round) {
        assert.deepEqual(decode(await load(client, variant('initfault'))), { result: -1, params: NOTHING, ret: 0, err: 998 });
      }
      assert.equal(decode(await load(client, LIBRARY)).result, 1);
      assert.equal(decode(await load(client, 'vnttest_add', [int(1), int(2)])).ret, 3);
      // The check cannot load a library that needs a symbol of the program's
      // platform library; the program loads it all the same.
      assert.equal(decode(await load(client, variant('platform'))).result, 1);
      assert.deepEqual(decode(await load(client, 'vnttest_platform_last_error')), { result: 1, params: NOTHING, ret: 0, err: 0 });
      await client.close();
    });
  },

  // The first request makes the instance its client's own and starts the
  // spare instance before the request runs, so a request that ends the
  // process leaves an instance on the range.
  async aFirstRequestThatEndsTheProcessLeavesTheSpareListening() {
    await run('calls-ends', async (target) => {
      const { child, client } = await startClient(target);
      client.send(vnt.frame({ alias: 1, handle: 1, request: 5, method: 1 }, str(variant('initexit')), u32(0)));
      assert.deepEqual(await vnt.exitOf(child), { code: 3, signal: null });
      const sparePort = await vnt.waitForListening(target.range, 15000);
      const spares = Object.entries(instancesOf(target)).filter(([, args]) => args.includes('--restarted'));
      assert.equal(spares.length, 1, JSON.stringify(instancesOf(target)));
      assert.deepEqual(listeningPorts(spares[0][0]), [sparePort]);
    });
  },
});
