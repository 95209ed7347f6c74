// Helpers of the service scripts: an authenticated protocol-1 session with
// the program under test, and a private cupsd.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const vnt = require('../lib/vnt');
const { startClient } = require('../lib/target');

const { frame, u32, parseReply } = vnt;
const u8 = (v) => Buffer.from([v]);
const largeStr = (text) => {
  const bytes = Buffer.from(text, 'latin1');
  return Buffer.concat([u32(bytes.length + 1), bytes, Buffer.from([0])]);
};
const text = (body) => body.toString('latin1').replace(/\0$/, '');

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

// A started program and an authenticated protocol-1 client of it.
async function authenticated(target) {
  return (await startClient(target)).client;
}

// An authenticated session whose client gets two ways to ask:
//   ask(alias, request, method, ...params)  resolves to the text reply
//   request(request, method, params, ms)    alias 1; resolves to the reply body
// Both resolve to null when no reply arrives in time.
async function session(target) {
  const client = await authenticated(target);
  let handle = 0;
  const send = async (alias, request, method, params, timeoutMs) => {
    handle = (handle + 1) & 0xffff;
    client.send(frame({ alias, handle, request, method }, ...params));
    const message = await client.next(timeoutMs);
    if (!message) return null;
    const reply = parseReply(message.data, true);
    assert.equal(reply.handle, handle);
    return reply.body;
  };
  client.ask = async (alias, request, method, ...params) => {
    const body = await send(alias, request, method, params, 8000);
    if (!body) return null;
    assert.equal(body[body.length - 1], 0, 'text replies end in NUL');
    return text(body);
  };
  client.request = (request, method, params = [], timeoutMs = 10000) => send(1, request, method, params, timeoutMs);
  return client;
}

module.exports = { u8, largeStr, text, startCups, authenticated, session, openSession: session };
