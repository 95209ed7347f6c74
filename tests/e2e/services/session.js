// Helpers of the service scripts: an authenticated protocol-1 client that
// asks and returns the text reply, and a private cupsd.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const vnt = require('../lib/vnt');

const { frame, u32, parseReply } = vnt;
const u8 = (v) => Buffer.from([v]);
const largeStr = (text) => {
  const bytes = Buffer.from(text, 'latin1');
  return Buffer.concat([u32(bytes.length + 1), bytes, Buffer.from([0])]);
};

// A private cupsd whose default printer is VntOffice; its environment lines
// go into the program's environment.
function startCups(target) {
  const dir = path.join(target.box.root, 'cups');
  fs.mkdirSync(dir);
  const script = path.join(process.env.VNT_SOURCE_DIR || path.join(__dirname, '..', '..', '..'), 'scripts/testenv/cupsd.sh');
  const result = spawnSync('bash', [script, 'start', dir], { env: target.env });
  if (result.status !== 0) throw new Error(`cupsd: ${result.stderr}`);
  for (const line of result.stdout.toString().split('\n')) {
    const match = /^(?:export )?([A-Z_]+)=(.*)$/.exec(line.trim());
    if (match) target.env[match[1]] = match[2].replace(/^"|"$/g, '');
  }
  return () => spawnSync('bash', [script, 'stop', dir], { env: target.env });
}

// A started program with an authenticated protocol-1 client.
async function session(target) {
  target.start();
  const port = await vnt.waitForListening(target.range);
  const client = await vnt.Client.open(port);
  await client.nextText(); // platform text
  await vnt.authenticate(client, { ver: 1 });
  let handle = 0;
  client.ask = async (alias, request, method, ...params) => {
    handle += 1;
    client.send(frame({ alias, handle, request, method }, ...params));
    const message = await client.next(8000);
    if (!message) return null;
    const reply = parseReply(message.data, true);
    assert.equal(reply.handle, handle);
    assert.equal(reply.body[reply.body.length - 1], 0, 'text replies end in NUL');
    return reply.text;
  };
  return client;
}

module.exports = { u8, largeStr, startCups, session };
