// .NET objects end to end: the program hosts the runtime, creates objects of
// the test assembly (VntDotnetTests.dll, built into the tests folder) and
// invokes their members for a WebSocket client.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, main, startClient } = require('../lib/target');

const { u16, u32, frame, parseReply } = vnt;
const { SERVICE, i32, f64, param, int, long, double, text, invokeBody, createBody, returnRecord, reply, textResult,
  noResult, FAILED } = require('../lib/dotnet');

const ASSEMBLY = process.env.VNT_DOTNET_TEST_ASSEMBLY;
const LIBRARY = process.env.VNT_TEST_LIBRARY;

// A started program and an authenticated protocol-1 client whose requests
// may overlap: ask(alias, request, method, params) resolves to the body of
// the reply with the request's handle, or null when none comes in time.
async function startSession(target) {
  const { child, client } = await startClient(target);
  const waiting = new Map();
  let handle = 0;
  client.ws.on('message', (data) => {
    const answer = parseReply(Buffer.from(data), true);
    const waiter = waiting.get(answer.handle);
    if (waiter) waiter(answer.body);
  });
  client.ask = (alias, request, method, params, timeoutMs = 10000) => {
    handle = (handle + 1) & 0xffff;
    const mine = handle;
    client.send(frame({ alias, handle: mine, request, method }, ...params));
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        waiting.delete(mine);
        resolve(null);
      }, timeoutMs);
      waiting.set(mine, (body) => {
        clearTimeout(timer);
        waiting.delete(mine);
        resolve(body);
      });
    });
  };
  client.create = async (what, timeoutMs, alias = 1) => {
    const body = await client.ask(alias, SERVICE, 2, [createBody({ assembly: ASSEMBLY, ...what })], timeoutMs);
    return body && body.readUInt32BE(0);
  };
  client.invoke = (what, alias = 1, timeoutMs = 10000) => client.ask(alias, SERVICE, 1, [invokeBody(what)], timeoutMs);
  // The instance serves this one client: it ends when the client leaves.
  client.closeAndEnd = async () => {
    await client.close();
    assert.deepEqual(await vnt.exitOf(child, 20000), { code: 0, signal: null });
  };
  return client;
}

const CALCULATOR = { nameSpace: 'VntTests.Samples', className: 'Calculator' };

main({
  async createsObjectsAndInvokesTheirMembers() {
    await run('dotnet', async (target) => {
      const client = await startSession(target);
      const calculator = CALCULATOR;

      // The first object of the process is handle 0x40000000.
      const first = await client.create(calculator, 30000);
      assert.equal(first, 0x40000000);
      assert.equal((await client.create(calculator)), 0x40000001);

      // Add(2, 3): result 1, both parameters as sent, "5" as text, no object.
      const two = int(2), three = int(3);
      const added = await client.invoke({ handle: first, member: 'Add', params: [two, three] });
      assert.equal(added.toString('hex'), [
        '00000001',
        '00000000' + '00000004' + '000d' + '00' + '00' + '00000002' + '0002', '0003' + '1234' + '0000' + '0000',
        '00000000' + '00000004' + '000d' + '00' + '00' + '00000003' + '0002', '0003' + '1234' + '0000' + '0000',
        '00000001' + '00000000' + '0000' + '0a' + '00000000' + '35',
        '00',
      ].join(''));
      assert.deepEqual(added, reply([two, three], textResult('5')));

      // A double result comes back as kind 27, 8 bytes.
      const half = double(1.5), times = int(3);
      assert.deepEqual(await client.invoke({ handle: first, member: 'Scale', params: [half, times] }),
        reply([half, times], returnRecord(27, f64(4.5))));

      // By reference: the new values are written into the parameters; a long
      // keeps all 64 bits.
      assert.deepEqual(await client.invoke({ handle: first, member: 'Increment', params: [int(41, 0x4003)] }),
        reply([int(42, 0x4003)], noResult));
      assert.deepEqual(
        await client.invoke({ handle: first, member: 'IncrementLong', params: [long(0x100000000, 0x4014)] }),
        reply([long(0x100000001, 0x4014)], noResult));

      // CTOR(7) then CREATE: the property reads 7.
      assert.deepEqual(await client.invoke({ member: 'CTOR', params: [int(7)] }), reply([int(7)], noResult));
      const seven = await client.create(calculator);
      assert.equal(seven, 0x40000002);
      assert.deepEqual(await client.invoke({ access: 0x84, handle: seven, member: 'Total' }), reply([], textResult('7')));
      assert.deepEqual(await client.invoke({ access: 0x84, handle: first, member: '@Total' }), reply([], textResult('0')));

      // A public field: set, then read.
      const label = text('sums', 10);
      assert.deepEqual(await client.invoke({ access: 0x87, handle: seven, member: 'Label', params: [label] }),
        reply([label], noResult));
      assert.deepEqual(await client.invoke({ access: 0x86, handle: seven, member: 'Label' }), reply([], textResult('sums')));

      // A throwing method, an unknown member and a fault in managed code
      // answer 00 00 00 00; the next call works.
      assert.deepEqual(await client.invoke({ handle: first, member: 'Fail', params: [text('why')] }), FAILED);
      assert.deepEqual(await client.invoke({ handle: first, member: 'NoSuchMember', params: [] }), FAILED);
      assert.deepEqual(await client.invoke({ handle: first, member: 'Length', params: [param({ size: 0, kind: 0, value: Buffer.alloc(0), type: 12 })] }), FAILED);
      assert.deepEqual(await client.invoke({ handle: first, member: 'Add', params: [int(40), int(2)] }),
        reply([int(40), int(2)], textResult('42')));

      // A missing class answers nothing; the next request is served. A class
      // named as its own namespace is found as the class alone.
      assert.equal(await client.create({ nameSpace: 'VntTests.Samples', className: 'NoSuchClass' }, 3000), null);
      const echo = await client.create({ nameSpace: 'Echo', className: 'Echo' });
      assert.equal(echo, 0x40000004); // the failed creation used up id 4
      assert.deepEqual(await client.invoke({ handle: echo, member: 'Say', params: [text('hi')] }),
        reply([text('hi')], textResult('hi')));

      // A returned object is kept: its handle comes back as text.
      assert.deepEqual(await client.invoke({ handle: seven, member: 'Clone' }), reply([], textResult(String(0x40000005))));

      // The instance ends cleanly after .NET use.
      assert.ok(client.isOpen());
      await client.closeAndEnd();
    });
  },

  async aliasesInvokeAtOnceBesideABlockingRequestAndCrashGuard() {
    await run('dotnet-concurrent', async (target) => {
      target.env.LD_LIBRARY_PATH = path.dirname(LIBRARY);
      const client = await startSession(target);
      const handle = await client.create(CALCULATOR, 30000);
      assert.equal(handle, 0x40000000);

      // Alias 3 calls into .NET first (its thread is then known to the
      // runtime, whose collections stop it with signals), then waits in a
      // program run until the file "go" appears.
      assert.deepEqual(await client.invoke({ handle, member: 'Add', params: [int(1), int(1)] }, 3),
        reply([int(1), int(1)], textResult('2')));
      const go = path.join(target.box.root, 'go');
      const command = `/bin/sh -c "while [ ! -e '${go}' ]; do sleep 0.05; done; exit 7"`;
      const blocked = client.ask(3, 4, 1, [vnt.str(command), u16(0)], 60000);

      // Aliases 1 and 2 meet inside .NET: each answers 1 only when both ran
      // at the same time (and each collected the garbage meanwhile).
      const meet = () => param({ size: 4, kind: 13, value: i32(2), type: 3 });
      const timeout = () => int(20000);
      const [one, two] = await Promise.all([1, 2].map((alias) =>
        client.invoke({ handle, member: 'Meet', params: [meet(), timeout()] }, alias, 30000)));
      assert.deepEqual(one, reply([meet(), timeout()], textResult('1')));
      assert.deepEqual(two, reply([meet(), timeout()], textResult('1')));

      // The blocked alias was not disturbed: it answers once released.
      fs.writeFileSync(go, '');
      assert.equal((await blocked).toString('latin1').replace(/\0$/, ''), '{"response": {"retCode": 7}}');

      // A library call that faults is still caught with .NET started.
      const load = (name) => client.ask(1, 5, 1, [vnt.str(name), u32(0)]);
      const loaded = await load(LIBRARY);
      assert.equal(loaded.readInt32BE(0), 1);
      const crashed = await load('vnttest_crash');
      assert.deepEqual([crashed.readInt32BE(0), crashed.readUInt32BE(crashed.length - 4)], [-1, 998]);
      assert.deepEqual(await client.invoke({ handle, member: 'Add', params: [int(20), int(22)] }, 2),
        reply([int(20), int(22)], textResult('42')));

      await client.closeAndEnd();
    });
  },

  async collectionsLeaveTheLibraryCallsOfAnAliasThatUsedDotNetAlone() {
    await run('dotnet-collections', async (target) => {
      target.env.LD_LIBRARY_PATH = path.dirname(LIBRARY);
      const client = await startSession(target);
      const handle = await client.create(CALCULATOR, 30000);

      // Library calls (request 5) with int arguments by value: the function's
      // result and the last error.
      const byValue = (v) => Buffer.concat([u32(0), u32(4), u16(13), Buffer.from([0, 0]), i32(v), u16(2)]);
      const call = async (alias, name, args) => {
        const body = await client.ask(alias, 5, 1, [vnt.str(name), u32(args.length), ...args], 30000);
        return { ret: body.readInt32BE(body.length - 8), err: body.readUInt32BE(body.length - 4) };
      };
      assert.deepEqual(await call(3, LIBRARY, []), { ret: 0, err: 0 });

      // Alias 3 uses .NET, then sleeps in a library call while alias 4
      // collects the garbage until the sleep ends: the sleep is never cut
      // short (EINTR, last error 0x1F), and a sleep that retries after each
      // interruption is never interrupted and leaves no stale error.
      assert.deepEqual(await client.invoke({ handle, member: 'Add', params: [int(1), int(1)] }, 3),
        reply([int(1), int(1)], textResult('2')));
      const collectWhile = async (pending) => {
        let done = false;
        pending.then(() => { done = true; }, () => { done = true; });
        let collections = 0;
        while (!done) {
          assert.deepEqual(await client.invoke({ handle, member: 'Collect', params: [int(2)] }, 4),
            reply([int(2)], textResult('2')));
          collections += 2;
        }
        return collections;
      };
      for (const [name, ms] of [['vnttest_sleep_once', 3000], ['vnttest_sleep_retrying', 2000]]) {
        const sleeping = call(3, name, [byValue(ms)]);
        const collections = await collectWhile(sleeping);
        assert.deepEqual(await sleeping, { ret: 0, err: 0 }, name);
        assert.ok(collections > 2, `${name}: ${collections} collections during the sleep`);
      }

      // Alias 3 still uses .NET.
      assert.deepEqual(await client.invoke({ handle, member: 'Add', params: [int(2), int(3)] }, 3),
        reply([int(2), int(3)], textResult('5')));
      await client.closeAndEnd();
    });
  },
});
