// Instance states: a listening instance serves any number of connections and
// outlives those that end; the first request of an authenticated client makes
// it that client's own (other connections closed, a spare instance started
// for the next client); it ends when that client leaves. The start listens on
// the first free port of the range, and ends without one.
'use strict';

const assert = require('node:assert/strict');
const vnt = require('../lib/vnt');
const { run, main, instancesOf, listeningPorts } = require('../lib/target');

async function opened(port) {
  const client = await vnt.Client.open(port);
  await client.nextText();
  return client;
}

main({
  async portFallBackServesConnections() {
    await run('fallback', async (target) => {
      const taken = await vnt.holdPort(target.range.first);
      try {
        const child = target.start();
        const port = await vnt.waitForListening(target.range);
        assert.equal(port, target.range.first + 1);
        assert.deepEqual(listeningPorts(child.pid), [port]);
        const client = await opened(port);
        await vnt.authenticate(client, { ver: 1 });
        client.send(vnt.osExec(1, 10, '/bin/sh -c "exit 3"'));
        assert.equal(vnt.parseReply((await client.next()).data, true).text, '{"response": {"retCode": 3}}');
        await client.close();
        assert.deepEqual(await vnt.exitOf(child), { code: 0, signal: null });
      } finally {
        taken.close();
      }
    });
  },

  async noFreePortEndsTheStartWithoutABox() {
    await run('noport', async (target) => {
      const taken = [];
      for (let p = target.range.first; p <= target.range.last; ++p) taken.push(await vnt.holdPort(p));
      try {
        const child = target.start();
        assert.deepEqual(await vnt.exitOf(child, 20000), { code: 255, signal: null }); // -1
        const warning = `Unable to start connections on port ${target.range.last}`;
        assert.ok(target.logLines(child).some((l) => l.includes(warning)), 'every port tried');
        assert.equal(target.dialogs(), '');
      } finally {
        for (const server of taken) server.close();
      }
    }, { ports: 2 });
  },

  async listeningOutlivesConnectionsThatEnd() {
    await run('outlive', async (target) => {
      const child = target.start();
      const port = await vnt.waitForListening(target.range);
      // A page opens a WebSocket and closes it without authenticating.
      const drive = await opened(port);
      await drive.close();
      // A client authenticates and leaves without a request.
      const idle = await opened(port);
      await vnt.authenticate(idle, { ver: 1 });
      await idle.close();
      await vnt.sleep(300);
      assert.equal(child.exitCode, null, 'the listening instance ended');
      assert.ok(await vnt.probe(port));
      // The console host prints its status bar; the program shows it in its window.
      if (target.kind === 'host') assert.ok(child.log.some((l) => l.includes(`[ws] 127.0.0.1:${port} (`)), 'status text');
    });
  },

  async dedicatedInstanceAndSpare() {
    await run('dedicated', async (target) => {
      const child = target.start();
      const port = await vnt.waitForListening(target.range);

      const other = await opened(port); // open, never sends a request
      const client = await opened(port);
      await vnt.authenticate(client, { ver: 1 });

      client.send(vnt.osExec(1, 10, '/bin/sh -c "exit 5"'));
      assert.equal(vnt.parseReply((await client.next()).data, true).text, '{"response": {"retCode": 5}}');

      // The switch closed the other connection and did not end the instance.
      await other.closed;
      // The spare instance takes over listening with --restarted. The
      // dedicated instance no longer listens, and with SO_REUSEADDR the kept
      // connection does not hold its port: the spare takes the same first
      // port, where a client's scan of the range finds it first.
      const sparePort = await vnt.waitForListening(target.range, 15000);
      if (target.kind === 'host') assert.ok(child.log.includes('status bar: [ws] '), 'dedicated status text');
      const spares = Object.entries(instancesOf(target)).filter(([, args]) => args.includes('--restarted'));
      assert.equal(spares.length, 1, JSON.stringify(instancesOf(target)));
      assert.deepEqual([sparePort, listeningPorts(spares[0][0])], [port, [port]]);
      assert.deepEqual(listeningPorts(child.pid), []);
      assert.equal(child.exitCode, null);

      // A second client is served by the spare; the first keeps its instance.
      const second = await opened(sparePort);
      await vnt.authenticate(second, { ver: 1 });
      second.send(vnt.osExec(3, 11, '/bin/sh -c "exit 6"'));
      assert.deepEqual(vnt.parseReply((await second.next()).data, true).text, '{"response": {"retCode": 6}}');
      client.send(vnt.osExec(2, 12, '/bin/sh -c "exit 7"'));
      const reply = vnt.parseReply((await client.next()).data, true);
      assert.deepEqual([reply.alias, reply.handle, reply.text], [2, 12, '{"response": {"retCode": 7}}']);

      // Later aliases start no more spares: one serves the second client, and
      // its own switch started one more for the next client.
      for (const alias of [4, 5, 6]) {
        client.send(vnt.osExec(alias, 13, '/bin/sh -c "exit 8"'));
        assert.equal(vnt.parseReply((await client.next()).data, true).alias, alias);
      }
      await vnt.sleep(1500);
      const restarted = Object.values(instancesOf(target)).filter((args) => args.includes('--restarted'));
      assert.equal(restarted.length, 2, JSON.stringify(instancesOf(target)));

      // The dedicated instance ends when its client leaves, with exit code 0.
      await client.close();
      assert.deepEqual(await vnt.exitOf(child), { code: 0, signal: null });
      assert.ok(second.isOpen());
      await second.close();
    });
  },
});
