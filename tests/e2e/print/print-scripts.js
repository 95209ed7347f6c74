// Records in the scripts of the Thai, Chinese and Korean ANSI code pages,
// through the print service: written in their code page's bytes in the
// standard font, their letters print and a PDF reader reads them back, from
// our PDF writer and from cairo, and they measure as letters. Where no
// installed font has them, pango draws boxes of hex digits instead: the
// fonts scripts/install-deps.sh installs must cover these scripts.
'use strict';

const assert = require('node:assert/strict');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const { spawnSync } = require('node:child_process');
const { u8, capturedJob, poppler, pdfWords, openJob, write, closeJob, withPrinting } = require('../lib/print');

const INFO = 111;

// Each code page, a word in its script and that word's bytes in the code
// page. How the word measures: a Thai word as its letters without their
// marks (`bases`), which take no room; a Chinese or Korean one as full-width
// letters, each an em (over a cell and a half of Courier New) where a hex box
// is narrower.
const CASES = [
  { codePage: 874, text: 'สวัสดี', bytes: 'cac7d1cab4d5', bases: 'cac7cab4' },
  { codePage: 936, text: '这是我们的', bytes: 'd5e2cac7ced2c3c7b5c4', fullWidth: true },
  { codePage: 949, text: '안녕하세요', bytes: 'bec8b3e7c7cfbcbcbfe4', fullWidth: true },
  { codePage: 950, text: '這是我們的', bytes: 'b36fac4fa7daadccaaba', fullWidth: true },
];
const DECODERS = { 874: 'windows-874', 936: 'gbk', 949: 'euc-kr', 950: 'big5' };

// FONT_GET_TEXTSIZE of the information service: the width in pixels of
// `bytes` (a latin1 string) in Courier New 10 on the screen.
async function textWidth(p, bytes) {
  p.handle = (p.handle + 1) & 0xffff;
  p.client.send(vnt.frame({ alias: 2, handle: p.handle, request: INFO, method: 4 }, vnt.u32(1), vnt.str('Courier New'),
    vnt.u32(10), u8(0), u8(0), u8(0), u8(0), u8(0), vnt.u16(1), vnt.u16(0), vnt.u16(0), vnt.u16(0), vnt.str(bytes)));
  const message = await p.client.next(30000);
  assert.ok(message, 'no reply to FONT_GET_TEXTSIZE');
  const reply = JSON.parse(vnt.parseReply(message.data, true).text);
  assert.equal(reply.response, true, JSON.stringify(reply));
  return reply.data.base_x;
}

// The jobs of each case, by their lines: the word on a line of its own
// (one font a line: our writer draws the job and embeds the fallback face),
// the word between Latin letters (two fonts on a line), and the same after a
// line is drawn (cairo draws the job).
const JOBS = [
  { name: 'a line of its own', lines: (word) => ['S1', word, 'S2'], producer: 'ours' },
  { name: 'between Latin letters', lines: (word) => [`S1 ${word} S2`] },
  { name: 'after a drawn line', line: true, lines: (word) => [`S1 ${word} S2`], producer: 'cairo' },
];

function scriptCase({ codePage, text, bytes, bases, fullWidth }) {
  return async () => {
    const record = Buffer.from(bytes, 'hex');
    assert.equal(new TextDecoder(DECODERS[codePage]).decode(record), text, 'the fixture');
    await withPrinting(`print-script-${codePage}`, async (p, cups) => {
      for (const { name, line, lines, producer } of JOBS) {
        const how = `code page ${codePage}, ${name}`;
        const job = await openJob(p);
        if (line) {
          assert.equal(await p.raw(9, vnt.u16(3), vnt.u32(0), vnt.u32(0), vnt.u32(300), vnt.u32(0), vnt.u16(1)),
            '{"response": {"retCode":true}}');
        }
        for (const written of lines(record.toString('latin1'))) {
          assert.equal(await write(p, job, 1, written), '{"response": true}', how);
        }
        assert.equal(await closeJob(p, job), '{"response":true}', how);
        const captured = await capturedJob(cups, job);
        const read = poppler('pdftotext', captured.file, '-').replace(/\s+/g, '');
        assert.ok(read.includes(`S1${text}S2`), `${how}: read back ${JSON.stringify(read)}`);
        // cairo names itself the producer; ours does not. A face our writer
        // could not embed would hand the job to cairo.
        const byCairo = /^Producer:\s+cairo/m.test(poppler('pdfinfo', captured.file));
        if (producer) assert.equal(byCairo ? 'cairo' : 'ours', producer, `${how}: the writer`);
      }

      // Measured as its letters, not as boxes of hex digits.
      const width = await textWidth(p, record.toString('latin1'));
      if (bases) {
        const without = await textWidth(p, Buffer.from(bases, 'hex').toString('latin1'));
        assert.equal(width, without, `code page ${codePage}: marks take no room`);
      }
      if (fullWidth) {
        const letters = [...text].length;
        const cells = await textWidth(p, 'X'.repeat(3 * letters));
        assert.ok(2 * width >= cells, `code page ${codePage}: ${letters} full-width letters ${width} pixels wide`);
      }
    }, { settings: [`AnsiCodePage=${codePage}`] });
  };
}

// SET FONT: a face at a size in points, plain.
function setFont(p, name, points) {
  return p.raw(15, vnt.u32(1), vnt.str(name), vnt.u32(points), u8(0), u8(0), u8(0), u8(0), vnt.u16(0), vnt.u16(0),
    vnt.u32(0));
}

// The columns of the first page that hold ink, at `dpi`, in the band of its
// text (its words' boxes, with half a line more above and below for marks):
// { columns: Set of column numbers, dark: count of inked pixels }.
function inkColumns(file, dpi) {
  const words = pdfWords(file);
  assert.ok(words.length > 0, `no text in ${file}`);
  const top = Math.min(...words.map((w) => w.yMin)), bottom = Math.max(...words.map((w) => w.yMax));
  const margin = (bottom - top) / 2;
  const scale = dpi / 72;
  const y = Math.max(0, Math.floor((top - margin) * scale)), h = Math.ceil((bottom - top + 2 * margin) * scale);
  const pgm = spawnSync('pdftoppm', ['-gray', '-r', String(dpi), '-f', '1', '-l', '1', '-y', String(y), '-H', String(h),
    '-W', String(Math.ceil(8.5 * dpi)), file], { maxBuffer: 1 << 26 });
  assert.equal(pgm.status, 0, String(pgm.stderr));
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.stdout.subarray(0, 64).toString('latin1'));
  assert.ok(header, 'a PGM image');
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = pgm.stdout.subarray(header[0].length);
  const columns = new Set();
  let dark = 0;
  for (let row = 0; row < height; ++row) {
    for (let col = 0; col < width; ++col) {
      if (pixels[row * width + col] < 128) {
        columns.add(col);
        ++dark;
      }
    }
  }
  return { columns, dark };
}

// Thai letters with upper and lower vowels and tone marks, a blank between
// each, and the same letters without their marks: กี น้ ป่ ผู้ ที่ and ก น ป ผ ท.
// A mark takes no room, so its letters stand where the bare ones do; each
// mark must lie over its own letter, not over the blank after it (where a
// face that draws a mark into a cell of its own puts it).
const THAI_MARKED = 'a1d520b9e920bbe820bcd9e920b7d5e8';
const THAI_BARE = 'a120b920bb20bc20b7';

async function thaiMarksOverTheirLetters() {
  const dpi = 300, points = 36;
  const em = (points * dpi) / 72;
  await withPrinting('print-thai-marks', async (p, cups) => {
    for (const face of ['Courier New', 'Arial', 'Times New Roman']) {
      for (const producer of ['ours', 'cairo']) {
        const how = `${face}, drawn by ${producer}`;
        const ink = {};
        for (const [name, bytes] of [['marked', THAI_MARKED], ['bare', THAI_BARE]]) {
          const job = await openJob(p);
          // A line far below the text makes cairo draw the job.
          if (producer === 'cairo') {
            assert.equal(await p.raw(9, vnt.u16(3), vnt.u32(0), vnt.u32(900), vnt.u32(300), vnt.u32(900), vnt.u16(1)),
              '{"response": {"retCode":true}}');
          }
          assert.equal(await setFont(p, face, points), '{"response": true}', how);
          assert.equal(await write(p, job, 1, Buffer.from(bytes, 'hex').toString('latin1')), '{"response": true}', how);
          assert.equal(await closeJob(p, job), '{"response":true}', how);
          const captured = await capturedJob(cups, job);
          const byCairo = /^Producer:\s+cairo/m.test(poppler('pdfinfo', captured.file));
          assert.equal(byCairo ? 'cairo' : 'ours', producer, `${how}: the writer`);
          ink[name] = inkColumns(captured.file, dpi);
        }
        assert.ok(ink.marked.dark > ink.bare.dark, `${how}: the marks print`);
        // Every column a mark inks lies over a letter's ink, give or take a
        // tenth of an em (a lower vowel reaches past its letter's right edge).
        const bare = [...ink.bare.columns].sort((a, b) => a - b);
        let farthest = 0;
        for (const col of ink.marked.columns) {
          const distance = Math.min(...bare.map((b) => Math.abs(b - col)));
          farthest = Math.max(farthest, distance);
        }
        assert.ok(farthest <= em / 10, `${how}: a mark inks ${farthest} pixels away from every letter (an em is ${em})`);
      }
    }
  }, { settings: ['AnsiCodePage=874'] });
}

main({
  ...Object.fromEntries(CASES.map((c) => [`codePage${c.codePage}PrintsItsLetters`, scriptCase(c)])),
  thaiMarksOverTheirLetters,
});
