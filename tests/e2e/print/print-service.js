// The print service end to end: the real VntDesktop under a private Xvfb,
// the real spooler library, a private cupsd whose capture backend writes
// every job to a file, and this independent WebSocket client.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');

const CUPSD = path.join(__dirname, '..', '..', '..', 'scripts', 'testenv', 'cupsd.sh');
const PRINT = 1;
const ALIAS = 1;

// ---- request parameters ----
function u8(v) {
  return Buffer.from([v & 0xff]);
}
function i16(v) {
  const b = Buffer.alloc(2);
  b.writeInt16BE(v);
  return b;
}
function ls(text) {
  const bytes = Buffer.from(text, 'latin1');
  return Buffer.concat([vnt.u32(bytes.length + 1), bytes, Buffer.from([0])]);
}
function buf(bytes) {
  return Buffer.concat([vnt.u32(bytes.length), bytes]);
}

// A private cupsd for one test; its environment lines go to the program.
function startCups(target) {
  const dir = path.join(target.box.root, 'cups');
  fs.mkdirSync(dir);
  const started = spawnSync('bash', [CUPSD, 'start', dir], { env: target.env });
  if (started.status !== 0) throw new Error(`cupsd: ${started.stderr}`);
  const env = {};
  for (const line of started.stdout.toString().split('\n')) {
    const match = /^([A-Z_]+)=(.*)$/.exec(line);
    if (match) env[match[1]] = match[2];
  }
  target.env.CUPS_SERVER = env.CUPS_SERVER;
  target.env.CUPS_SERVERROOT = env.CUPS_SERVERROOT;
  delete target.env.LPDEST;
  delete target.env.PRINTER;
  return {
    jobs: env.VNT_CUPS_JOBS,
    stop: () => spawnSync('bash', [CUPSD, 'stop', dir], { env: target.env }),
    lp: (...args) => spawnSync(args[0], args.slice(1), { env: target.env }),
  };
}

// The session of one client with the print service.
class Printing {
  static async open(target) {
    const p = new Printing();
    p.child = target.start();
    const port = await vnt.waitForListening(target.range);
    p.client = await vnt.Client.open(port);
    await p.client.nextText(); // the platform text
    await vnt.authenticate(p.client, { ver: 1 });
    p.handle = 0;
    return p;
  }

  // Sends one request; the reply's bytes (text replies keep their NUL off).
  async raw(method, ...params) {
    this.handle = (this.handle + 1) & 0xffff;
    this.client.send(vnt.frame({ alias: ALIAS, handle: this.handle, request: PRINT, method }, ...params));
    const message = await this.client.next(30000);
    assert.ok(message, `no reply to method ${method}`);
    const reply = vnt.parseReply(message.data, true);
    assert.equal(reply.handle, this.handle);
    assert.equal(reply.body[reply.body.length - 1], 0, 'a text reply ends in NUL');
    return reply.text;
  }
  async json(method, ...params) {
    return JSON.parse(await this.raw(method, ...params));
  }

  async close() {
    await this.client.close();
  }
}

// The files the capture backend wrote, by job number.
function capturedJobs(dir) {
  const jobs = {};
  for (const name of fs.readdirSync(dir)) {
    const match = /^job-(\d+)\.out$/.exec(name);
    if (match) jobs[match[1]] = fs.readFileSync(path.join(dir, name));
  }
  return jobs;
}

async function withPrinting(name, body) {
  await run(name, async (target) => {
    const cups = startCups(target);
    try {
      const p = await Printing.open(target);
      try {
        await body(p, cups, target);
      } finally {
        await p.close();
      }
    } finally {
      cups.stop();
    }
  }, { kind: 'desktop' });
}

// The captured job of a job number: its data once the backend finished it.
async function capturedJob(cups, job, timeoutMs = 30000) {
  const file = path.join(cups.jobs, `job-${job}.out`);
  await vnt.until(`job ${job} captured`, () => fs.existsSync(file), timeoutMs);
  const info = fs.readFileSync(path.join(cups.jobs, `job-${job}.info`), 'utf8');
  return { data: fs.readFileSync(file), file, info };
}

// A tool of poppler-utils over a captured PDF; its standard output.
function poppler(tool, ...args) {
  const result = spawnSync(tool, args);
  if (result.status !== 0) throw new Error(`${tool} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout.toString();
}

async function openJob(p, raw = false) {
  const reply = await p.json(2, u8(raw ? 1 : 0));
  assert.ok(reply.response.fileId > 0, JSON.stringify(reply));
  return reply.response.fileId;
}
const write = (p, job, lineFeed, text) => p.raw(4, vnt.u32(job), vnt.u32(lineFeed), vnt.str(text));
const closeJob = (p, job, lines = 0) => p.raw(3, vnt.u32(lines), vnt.u32(job));

const LONG_A = 'VntQueueWithAVeryLongNameThatIsMuchLongerThanTheSeventyNineCharactersOfTheDeviceFieldAlpha';

main({
  async printersAndSettings() {
    await withPrinting('print-printers', async (p) => {
      // ENUM PRINTERS: the default first; unique short names.
      const list = await p.json(35);
      assert.deepEqual(list[0], { printer: 'VntOffice', default: 1 });
      const names = list.map((e) => e.printer);
      assert.ok(names.includes('AlphaRaw'));
      assert.equal(names.filter((n) => n.startsWith(LONG_A.slice(0, 76))).length, 2);
      assert.ok(names.every((n) => n.length <= 79));
      assert.deepEqual(await p.json(35), list, 'the same list again');

      // GET PRINTERS counts them.
      assert.deepEqual(await p.json(1), { printers: [{ printer_number: list.length }] });

      // GET INFO: the default printer by "" and -1, then by name.
      const byDefault = (await p.json(36, vnt.str(''), i16(-1))).printers[0];
      assert.equal(byDefault.name.trimEnd(), 'VntOffice');
      assert.equal(byDefault.name.length, 80, 'blank-padded field');
      assert.equal(byDefault.is_default, 1);
      const raw = (await p.json(36, vnt.str('AlphaRaw'), i16(-5))).printers[0];
      assert.equal(raw.name.trimEnd(), 'AlphaRaw');
      assert.equal(await p.raw(36, vnt.str('NoSuchPrinter'), i16(-1)), '{"response": false}');

      // GET MEDIA and GET CAPABILITIES of the office printer.
      const media = await p.json(23, vnt.str('VntOffice'));
      assert.ok(media.response.papers.includes(9), 'A4'); // DMPAPER_A4
      assert.ok(media.response.papers.length <= 41 && media.response.trays.length <= 13);
      assert.ok(media.response.trays.length > 0);
      assert.match(await p.raw(28), /^\{"response":\{"capabilities":(true|false)\}\}$/);

      // A request cut after the method: the read-failure text; the next is answered.
      assert.equal(await p.raw(36), '{"response": false}');
      assert.equal(await p.raw(39), '{"response": true}');
      assert.equal(await p.raw(22), '{"response": false}');
      assert.equal(await p.raw(21), '{"response":{"last_error":0}}');
    });
  },
});
