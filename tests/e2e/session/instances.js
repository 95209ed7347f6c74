// Instance states: a listening instance serves any number of connections and
// outlives those that end; the first request of an authenticated client makes
// it that client's own (other connections closed, a spare instance started
// for the next client); it ends when that client leaves.
'use strict';

const assert = require('node:assert/strict');
const vnt = require('../lib/vnt');
const { run, main, instancesOf } = require('../lib/target');

async function opened(port) {
  const client = await vnt.Client.open(port);
  await client.nextText();
  return client;
}

main({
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
      // The spare instance takes over listening with --restarted.
      const sparePort = await vnt.waitForListening(target.range, 15000);
      if (target.kind === 'host') assert.ok(child.log.includes('status bar: [ws] '), 'dedicated status text');
      // Listeners here set SO_REUSEADDR, so the spare may take the first port
      // again while the kept connection still uses it; only the spare listens.
      assert.ok(sparePort >= port);
      const spares = Object.values(instancesOf(target)).filter((args) => args.includes('--restarted'));
      assert.equal(spares.length, 1, JSON.stringify(instancesOf(target)));
      assert.equal(child.exitCode, null);

      // A second client is served by the spare; the first keeps its instance.
      const second = await opened(sparePort);
      await vnt.authenticate(second, { ver: 1 });
      second.send(vnt.osExec(3, 11, '/bin/sh -c "exit 6"'));
      assert.deepEqual(vnt.parseReply((await second.next()).data, true).text, '{"response": {"retCode": 6}}');
      client.send(vnt.osExec(2, 12, '/bin/sh -c "exit 7"'));
      const reply = vnt.parseReply((await client.next()).data, true);
      assert.deepEqual([reply.alias, reply.handle, reply.text], [2, 12, '{"response": {"retCode": 7}}']);

      // The dedicated instance ends when its client leaves, with exit code 0.
      await client.close();
      assert.deepEqual(await vnt.exitOf(child), { code: 0, signal: null });
      assert.ok(second.isOpen());
      await second.close();
    });
  },
});
