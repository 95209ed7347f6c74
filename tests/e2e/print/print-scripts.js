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
const { u8, capturedJob, poppler, openJob, write, closeJob, withPrinting } = require('../lib/print');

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

main(Object.fromEntries(CASES.map((c) => [`codePage${c.codePage}PrintsItsLetters`, scriptCase(c)])));
