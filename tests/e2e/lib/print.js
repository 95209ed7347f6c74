// Helpers of the print service's end-to-end tests and benchmark: a private
// cupsd with the capture backend, a client session of the print service,
// captured jobs, poppler's tools and small pictures.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const vnt = require('./vnt');
const { run, startClient } = require('./target');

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

// Runs cupsd.sh; its standard output. A failed run throws with all the
// script said on stderr and stdout.
function runCupsd(env, command, dir, options = []) {
  const result = spawnSync('bash', [CUPSD, command, dir, ...options], { env, encoding: 'utf8' });
  if (result.error || result.status !== 0) {
    const how = result.error ? result.error.message : result.signal ? `signal ${result.signal}` : `status ${result.status}`;
    throw new Error(`cupsd.sh ${command} ${[dir, ...options].join(' ')} failed (${how})\n` +
      `stderr: ${result.stderr || '(nothing)'}\nstdout: ${result.stdout || '(nothing)'}`);
  }
  return result.stdout;
}

// The environment lines of cupsd.sh start or restart.
function cupsLines(stdout) {
  const env = {};
  for (const line of stdout.split('\n')) {
    const match = /^([A-Z_]+)=(.*)$/.exec(line);
    if (match) env[match[1]] = match[2];
  }
  return env;
}

// A private cupsd for one test; its environment lines go to the program.
// kill() ends the scheduler at once (SIGKILL, by pid), stop() as a system
// shutdown would; restart() starts it again in the same folder. `options`
// are cupsd.sh's start options (e.g. '--resolutions'). start, stop and
// restart throw with the script's words when it fails.
function startCups(target, options = []) {
  const dir = path.join(target.box.root, 'cups');
  fs.mkdirSync(dir);
  const env = cupsLines(runCupsd(target.env, 'start', dir, options));
  target.env.CUPS_SERVER = env.CUPS_SERVER;
  target.env.CUPS_SERVERROOT = env.CUPS_SERVERROOT;
  delete target.env.LPDEST;
  delete target.env.PRINTER;
  let pid = Number(env.VNT_CUPSD_PID);
  return {
    jobs: env.VNT_CUPS_JOBS,
    stop: () => runCupsd(target.env, 'stop', dir),
    kill: () => process.kill(pid, 'SIGKILL'),
    restart: () => {
      // The timeouts stay in the configuration on disk.
      const kept = options.filter((o) => o !== '--short-timeouts');
      pid = Number(cupsLines(runCupsd(target.env, 'restart', dir, kept)).VNT_CUPSD_PID);
    },
    lp: (...args) => spawnSync(args[0], args.slice(1), { env: target.env }),
  };
}

// The session of one client with the print service.
class Printing {
  static async open(target) {
    const p = new Printing();
    ({ child: p.child, client: p.client } = await startClient(target));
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

// A client session of the print service against a private cupsd; `settings`
// (NAME=VALUE texts) are written before the program starts, `cupsd` are
// cupsd.sh's start options.
async function withPrinting(name, body, { settings = [], cupsd = [] } = {}) {
  await run(name, async (target) => {
    if (settings.length) target.settings(...settings);
    const cups = startCups(target, cupsd);
    let passed = false;
    try {
      const p = await Printing.open(target);
      try {
        await body(p, cups, target);
      } finally {
        await p.close();
      }
      passed = true;
    } finally {
      // A scheduler that will not stop fails the test, but does not hide
      // the test's own failure.
      try {
        cups.stop();
      } catch (error) {
        if (passed) throw error;
        console.error(error.message);
      }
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

// The words of a PDF's first page with their boxes in points, as
// `pdftotext -bbox` finds them: { text, xMin, yMin, xMax, yMax }.
function pdfWords(file) {
  const html = poppler('pdftotext', '-bbox', '-f', '1', '-l', '1', file, '-');
  const unescape = (t) => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
  const words = [];
  const pattern = /<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<\/word>/g;
  for (const m of html.matchAll(pattern)) {
    words.push({ text: unescape(m[5]), xMin: Number(m[1]), yMin: Number(m[2]), xMax: Number(m[3]), yMax: Number(m[4]) });
  }
  return words;
}

async function openJob(p, raw = false) {
  const reply = await p.json(2, u8(raw ? 1 : 0));
  assert.ok(reply.response.fileId > 0, JSON.stringify(reply));
  return reply.response.fileId;
}
const write = (p, job, lineFeed, text) => p.raw(4, vnt.u32(job), vnt.u32(lineFeed), vnt.str(text));
const closeJob = (p, job, lines = 0) => p.raw(3, vnt.u32(lines), vnt.u32(job));

const LONG_A = 'VntQueueWithAVeryLongNameThatIsMuchLongerThanTheSeventyNineCharactersOfTheDeviceFieldAlpha';

// A BMP file: its headers, a colour table (`palette`, bytes) and the pixels.
function bmpFile(width, height, bitCount, palette, pixels) {
  const offset = 54 + palette.length;
  const header = Buffer.alloc(54);
  header.write('BM', 0, 'latin1');
  header.writeUInt32LE(offset + pixels.length, 2);
  header.writeUInt32LE(offset, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(width, 18);
  header.writeInt32LE(height, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(bitCount, 28);
  header.writeUInt32LE(pixels.length, 34);
  return Buffer.concat([header, palette, pixels]);
}

// A small BMP: `width` x `height` pixels of one colour at 24 bits, bottom-up.
function bmp(width, height, [r, g, b]) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) pixels.set([b, g, r], y * stride + x * 3);
  return bmpFile(width, height, 24, Buffer.alloc(0), pixels);
}

// A small blue JPEG: pdftoppm renders a one-page PDF written here.
function jpeg(dir) {
  const content = '0 0 1 rg 0 0 72 72 re f';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  pdf += offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const source = path.join(dir, 'blue.pdf');
  fs.writeFileSync(source, pdf, 'latin1');
  poppler('pdftoppm', '-jpeg', '-r', '16', '-singlefile', source, path.join(dir, 'blue'));
  return fs.readFileSync(path.join(dir, 'blue.jpg'));
}

function printBitmapRequest(name, bytes, { row = 100, col = 100, width = 100, height = 100, flags = 4 } = {}) {
  return [vnt.str(name), vnt.u32(row), vnt.u32(col), vnt.u32(width), vnt.u32(height), vnt.u16(flags), buf(bytes)];
}

module.exports = {
  bmpFile,
  u8, i16, ls, buf, startCups, Printing, capturedJobs, capturedJob, poppler, pdfWords, openJob, write, closeJob,
  withPrinting,
  bmp, jpeg, printBitmapRequest, LONG_A,
};
