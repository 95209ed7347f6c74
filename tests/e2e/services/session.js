// An authenticated session with the program under test, for the service
// scripts: requests on alias 1 and their reply bodies.
'use strict';

const vnt = require('../lib/vnt');

async function openSession(target) {
  target.start();
  const port = await vnt.waitForListening(target.range);
  const client = await vnt.Client.open(port);
  await client.nextText(); // the platform text
  await vnt.authenticate(client, { ver: 1 });
  let handle = 0;
  // Sends one request; resolves to its reply body (a Buffer), or null when
  // none arrives in time.
  client.request = async (request, method, params = [], timeoutMs = 10000) => {
    handle = (handle + 1) & 0xffff;
    client.send(vnt.frame({ alias: 1, handle, request, method }, ...params));
    const message = await client.next(timeoutMs);
    if (!message) return null;
    const reply = vnt.parseReply(message.data, true);
    if (reply.handle !== handle) throw new Error(`reply to ${reply.handle}, expected ${handle}`);
    return reply.body;
  };
  return client;
}

function text(body) {
  return body.toString('latin1').replace(/\0$/, '');
}

function u8(v) {
  return Buffer.from([v]);
}

module.exports = { openSession, text, u8 };
