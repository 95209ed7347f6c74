// The session as a browser client meets it: platform text, token exchange,
// refused exchanges, the message limit before authentication, a protocol-1
// request, and no secret in any log line.
'use strict';

const assert = require('node:assert/strict');
const os = require('node:os');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');

async function started(target) {
  const child = target.start();
  const port = await vnt.waitForListening(target.range);
  return { child, port };
}

main({
  async platformText() {
    await run('platform', async (target) => {
      const { port } = await started(target);
      const client = await vnt.Client.open(port);
      const text = await client.nextText();
      const info = JSON.parse(text);
      assert.equal(info.platform.type, 'WIN');
      assert.match(info.version, /^\d+\.\d+\.\d+\.\d+$/);
      const [major, minor] = os.release().split('.').map(Number);
      assert.equal(info.platform.majorVer, major);
      assert.equal(info.platform.minorVer, minor);
      assert.equal(info.platform.bit, process.arch === 'x64' || process.arch === 'arm64' ? 3 : 2);
      assert.equal(info.platform.machinename, os.hostname().split('.')[0]);
      assert.equal(info.platform.PrdType, 1);
      await client.close();
    });
  },

  async exchangesAndRefusals() {
    await run('auth', async (target) => {
      const { child, port } = await started(target);
      const client = await vnt.Client.open(port);
      await client.nextText(); // platform text

      // Refused step 1 messages get no answer and leave the connection new.
      const refused = [
        Buffer.from([0x41]), // one byte
        'just one field',
        vnt.challenge('k', { ver: 1 }).text, // client key of 1 character
        vnt.challenge('', { tokenKey: 'WrongTokenKey-0123456789abcdefgh' }).text,
        '{"1":"AAAA","2":"AAAA"}', // IV of 3 bytes
      ];
      for (const message of refused) {
        client.send(message);
        assert.equal(await client.next(400), null, `answered ${message}`);
      }

      // Empty client key: the answer is encrypted with the default key.
      const first = vnt.challenge('');
      client.send(first.text);
      const token = vnt.sessionToken(await client.nextText(), first.iv, '');

      // A wrong session token fails without an answer; the next message is a
      // fresh step 1 with a new token.
      client.send(token.slice(0, 10));
      assert.equal(await client.next(400), null);
      client.send(token);
      assert.equal(await client.next(400), null, 'the old token was a new step 1');
      const second = vnt.challenge('0123456789ABCDEF0123456789abcdef', { ver: 1 });
      client.send(second.text);
      const fresh = vnt.sessionToken(await client.nextText(), second.iv, '0123456789ABCDEF0123456789abcdef');
      assert.notEqual(fresh, token);
      client.send(Buffer.concat([Buffer.from(fresh, 'latin1'), Buffer.from([0])]));
      assert.equal(await client.nextText(), 'OK');

      // Protocol 1: the reply carries the alias and the handle.
      client.send(vnt.osExec(7, 42, '/bin/sh -c "exit 3"'));
      const reply = vnt.parseReply((await client.next()).data, true);
      assert.deepEqual([reply.alias, reply.handle, reply.text], [7, 42, '{"response": {"retCode": 3}}']);
      client.send(vnt.osExec(7, 43, 'no-such-program-vnt'));
      assert.equal(vnt.parseReply((await client.next()).data, true).text, '{"response": {"retCode": -4}}');

      await client.close();
      assert.deepEqual(await vnt.exitOf(child), { code: 0, signal: null });

      // Nothing secret reached the log at the most verbose level.
      const secrets = [vnt.TOKEN_KEY, token, fresh, '0123456789ABCDEF0123456789abcdef', second.iv];
      for (const line of target.logLines(child))
        for (const secret of secrets) assert.ok(!line.includes(secret.slice(0, 12)), `secret in log: ${line}`);
      assert.ok(target.logLines(child).some((l) => l.includes('Successfully completed authentication')));
      assert.ok(target.logLines(child).some((l) => l.includes('Failed authentication!')));
    });
  },

  async noTokenKeyNoAuthentication() {
    await run('nokey', async (target) => {
      delete target.env.VNT_TOKEN_KEY;
      const { child, port } = await started(target);
      const client = await vnt.Client.open(port);
      await client.nextText();
      client.send(vnt.challenge('').text);
      assert.equal(await client.next(500), null);
      await client.close();
      const warnings = target.logLines(child).filter((l) => l.includes('No token key is set'));
      assert.equal(warnings.length, 1);
    });
  },

  async protocolZeroAndEmptyKey() {
    await run('proto0', async (target) => {
      const { child, port } = await started(target);
      const client = await vnt.Client.open(port);
      await client.nextText();
      await vnt.authenticate(client, { clientKey: '' });
      client.send(vnt.osExec(undefined, 5, '/bin/sh -c "exit 0"'));
      assert.equal(vnt.parseReply((await client.next()).data, false).text, '{"response": {"retCode": 0}}');
      await client.close();
      assert.equal((await vnt.exitOf(child)).code, 0);
    });
  },

  async messageLimitBeforeAuthentication() {
    await run('limit', async (target) => {
      const { port } = await started(target);
      const big = await vnt.Client.open(port);
      await big.nextText();
      big.send(Buffer.alloc(70 * 1024, 0x41));
      await big.closed; // the server drops a peer that sends more
      // An authenticated client may send more.
      const client = await vnt.Client.open(port);
      await client.nextText();
      await vnt.authenticate(client, { ver: 1 });
      client.send(Buffer.concat([vnt.osExec(1, 1, `/bin/sh -c "exit 4" ${'x'.repeat(60 * 1024)}`), Buffer.alloc(10 * 1024)]));
      assert.equal(vnt.parseReply((await client.next()).data, true).text, '{"response": {"retCode": 4}}');
      await client.close();
    });
  },
});
