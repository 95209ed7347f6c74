// The clipboard service end to end: the program under a private X server,
// the X11 CLIPBOARD selection read and written by xclip beside it.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');
const { openSession, text } = require('./session');

const { str } = vnt;

// 1x1 PNG.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
    '1f15c4890000000d49444154789c6360f80f00000101000518d84e0000000049454e44ae426082',
  'hex',
);

function readClipboard(env) {
  const result = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { env, timeout: 5000 });
  return result.status === 0 ? result.stdout.toString('utf8') : null;
}

// xclip owns the selection until the next owner takes it; -quiet keeps it in
// the foreground, so it is ours to stop by pid.
function offer(env, data, type) {
  const args = ['-i', '-quiet', '-selection', 'clipboard'];
  if (type) args.push('-t', type);
  const child = spawn('xclip', args, { env, stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(data);
  return child;
}

main({
  async textBothWaysAndImagesAreNotText() {
    await run('clipboard', async (target) => {
      const client = await openSession(target);
      const get = async () => text(await client.request(6, 1));
      const set = async (ansi) => text(await client.request(6, 2, [ansi]));
      const present = async () => text(await client.request(6, 3));

      // "Grüße" in 1252 on the wire, UTF-8 on the X11 side.
      const grusse = Buffer.concat([Buffer.from([0, 6]), Buffer.from('Gr\xfc\xdfe', 'latin1'), Buffer.from([0])]);
      assert.equal(await set(grusse), '{"response": true}');
      assert.equal(readClipboard(target.env), 'Grüße');
      assert.equal(await present(), '{"response": true}');
      assert.equal(await get(), '{"retCode":true,"text":"Gr\xfc\xdfe"}');

      const xclip = offer(target.env, 'from xclip ü');
      try {
        await vnt.until('xclip owning the selection', () => readClipboard(target.env) === 'from xclip ü');
        assert.equal(await get(), '{"retCode":true,"text":"from xclip \xfc"}');
      } finally {
        xclip.kill();
      }

      const image = offer(target.env, PNG, 'image/png');
      try {
        await vnt.until('the image on the clipboard', () => {
          const r = spawnSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { env: target.env, timeout: 5000 });
          return r.status === 0 && r.stdout.toString().includes('image/png');
        });
        assert.equal(await present(), '{"response": false}');
        assert.equal(await get(), '{"retCode":false}');
      } finally {
        image.kill();
      }

      assert.equal(await set(str('')), '{"response": true}');
      assert.equal(await present(), '{"response": true}');
      assert.equal(await get(), '{"retCode":true,"text":""}');
      await client.close();
    });
  },

  // An owner that never answers (here stopped) holds the clipboard: reads
  // answer "no text" instead of waiting for it (the toolkit alone waits about
  // 93 s), and the workers of other aliases do not queue behind the wait (the
  // first read waits about a second, the others find the owner still silent).
  async aSilentOwnerGivesNoTextAndNoWait() {
    await run('clipboard-silent-owner', async (target) => {
      const client = await openSession(target);
      const xclip = offer(target.env, 'held by a stopped program');
      try {
        await vnt.until('xclip owning the selection', () => readClipboard(target.env) === 'held by a stopped program');
        xclip.kill('SIGSTOP');
        const asked = [
          { alias: 1, handle: 11, method: 1, expected: '{"retCode":false}' },
          { alias: 2, handle: 12, method: 3, expected: '{"response": false}' },
          { alias: 3, handle: 13, method: 1, expected: '{"retCode":false}' },
        ];
        for (const a of asked) client.send(vnt.frame({ alias: a.alias, handle: a.handle, request: 6, method: a.method }));
        // A generous bound: the answers come within about a second.
        const replies = new Map();
        for (let i = 0; i < asked.length; ++i) {
          const message = await client.next(20000);
          assert.ok(message, `answer ${i + 1} of ${asked.length} within 20 s`);
          const reply = vnt.parseReply(message.data, true);
          replies.set(reply.handle, reply.text);
        }
        for (const a of asked) assert.equal(replies.get(a.handle), a.expected, `alias ${a.alias}`);

        // Woken, the owner answers again (first the requests it missed).
        xclip.kill('SIGCONT');
        await vnt.until('the owner answering again', async () =>
          text(await client.request(6, 1)) === '{"retCode":true,"text":"held by a stopped program"}');
      } finally {
        xclip.kill('SIGCONT');
        xclip.kill();
      }
      await client.close();
    });
  },
});
