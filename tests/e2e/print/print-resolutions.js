// Printers of other resolutions end to end: text is as wide on paper and the
// page as many columns wide on a queue of 1200 x 600, 60 x 72 or 60 dpi as at
// 600 dpi, in a job of our own PDF writer and in one cairo draws; a huge font
// on a coarse queue prints and leaves later jobs their text. The real
// VntDesktop under a private Xvfb, the real spooler library and a private
// cupsd with the queues of cupsd.sh --resolutions.
'use strict';

const assert = require('node:assert/strict');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const { u8, i16, ls, capturedJob, poppler, pdfWords, openJob, write, closeJob, withPrinting } = require('../lib/print');

const CUPSD = { cupsd: ['--resolutions'] };
// Queues and their default resolutions, x by y dots per inch.
const REFERENCE = { queue: 'VntOffice', dpi: [600, 600] };
const QUEUES = [
  { queue: 'VntRes1200x600', dpi: [1200, 600] },
  { queue: 'VntRes60x72', dpi: [60, 72] },
  { queue: 'VntRes60', dpi: [60, 60] },
];
const LINE = 'M'.repeat(20);

// SET PRINTER to a queue with its defaults, then OPEN: the job's number.
async function openOn(p, queue) {
  const set = await p.json(18, ls(queue), ...Array.from({ length: 13 }, () => i16(0)), ls(''));
  assert.equal(set.printers && set.printers[0].name.trimEnd(), queue, JSON.stringify(set));
  return openJob(p);
}

// GRAPH DRAW: a line of three inches at the top, so cairo draws the job.
async function drawLine(p) {
  assert.equal(await p.raw(9, vnt.u16(3), vnt.u32(0), vnt.u32(0), vnt.u32(300), vnt.u32(0), vnt.u16(1)),
    '{"response": {"retCode":true}}');
}

function setFont(p, name, points) {
  return p.raw(15, vnt.u32(1), vnt.str(name), vnt.u32(points), u8(0), u8(0), u8(0), u8(0), i16(0), i16(0), vnt.u32(0));
}

// MOVE TO POS: the previous position, in hundredths of the units asked.
async function moveTo(p, x, y, units) {
  const moved = await p.json(13, vnt.u32(x), vnt.u32(y), vnt.u32(0), vnt.u32(0), vnt.u16(units), vnt.u16(0));
  assert.equal(moved.response && moved.response.retCode, true, JSON.stringify(moved));
  return [moved.response.oldX, moved.response.oldY];
}

// One job on a queue: the standard font, the page's layout, a line drawn or
// not, the record of twenty M. Its columns, the record's width in points, the
// PDF's producer, the options the job was spooled with and the page's dots
// per inch (an inch away from the origin, counted in pixels).
async function printRecord(p, cups, queue, withLine) {
  const job = await openOn(p, queue);
  assert.equal(await p.raw(16, u8(1)), '{"response": true}');
  const layout = await p.json(7);
  assert.ok(layout.response && layout.response.layout, JSON.stringify(layout));
  if (withLine) await drawLine(p);
  assert.equal(await write(p, job, 1, LINE), '{"response": true}');
  await moveTo(p, 100, 100, 1);
  const dpi = (await moveTo(p, 0, 0, 3)).map((v) => v / 100);
  assert.equal(await closeJob(p, job), '{"response":true}');
  const captured = await capturedJob(cups, job);
  const words = pdfWords(captured.file);
  const record = words.find((w) => w.text === LINE);
  assert.ok(record, `${queue}: the record among ${JSON.stringify(words)}`);
  return {
    columns: layout.response.layout.columns,
    width: record.xMax - record.xMin,
    producer: (/^Producer:\s*(.*)$/m.exec(poppler('pdfinfo', captured.file)) || [])[1] || '',
    info: captured.info,
    dpi,
  };
}

main({
  // Every queue against 600 dpi, by our writer and by cairo.
  async textKeepsItsSizeAtEveryResolution() {
    await withPrinting('print-resolutions', async (p, cups) => {
      const failures = [];
      for (const withLine of [false, true]) {
        const how = withLine ? 'by cairo' : 'by our writer';
        let reference = null;
        for (const { queue, dpi: [x, y] } of [REFERENCE, ...QUEUES]) {
          const got = await printRecord(p, cups, queue, withLine);
          // The queue's default resolution is the page's and the job's.
          assert.deepEqual(got.dpi, [x, y], queue);
          assert.match(got.info, new RegExp(`printer-resolution=${x}x${y}dpi\\b`), `${queue}: ${got.info}`);
          // The two ways are told apart by the PDF's producer.
          assert.equal(/cairo/i.test(got.producer), withLine, `${queue} ${how}: producer ${got.producer}`);
          if (!reference) {
            reference = got;
            continue;
          }
          console.log(`${queue} ${how}: ${got.width.toFixed(1)} pt (600 dpi: ${reference.width.toFixed(1)}), ` +
            `${got.columns} columns (600 dpi: ${reference.columns})`);
          if (Math.abs(got.width / reference.width - 1) > 0.03) {
            failures.push(`${queue} ${how}: ${got.width.toFixed(1)} pt wide, at 600 dpi ${reference.width.toFixed(1)}`);
          }
          if (Math.abs(got.columns - reference.columns) > 1) {
            failures.push(`${queue} ${how}: ${got.columns} columns, at 600 dpi ${reference.columns}`);
          }
        }
      }
      assert.deepEqual(failures, []);
    }, CUPSD);
  },

  // On 60 x 72 dpi a font of 100 000 points is held to the largest size the
  // font engine sets there (65 535 points on paper: its text falls off the
  // page, which cairo leaves out and pdftotext skips). The job prints whole,
  // by our writer and by cairo, and a later job cairo draws has its text.
  async aHugeFontOnACoarseQueuePrints() {
    await withPrinting('print-resolutions-huge', async (p, cups) => {
      const queue = 'VntRes60x72';
      // The text of a job, or null when nothing was printed.
      const textOf = (job) => capturedJob(cups, job, 15000).then((c) => poppler('pdftotext', c.file, '-'), () => null);
      const got = {};
      const expected = {};
      for (const withLine of [false, true]) {
        const how = withLine ? 'by cairo' : 'by our writer';
        const huge = await openOn(p, queue);
        if (withLine) await drawLine(p);
        assert.equal(await setFont(p, 'Courier New', 100000), '{"response": true}');
        assert.equal(await write(p, huge, 1, 'BIG'), '{"response": true}');
        assert.equal(await p.raw(16, u8(1)), '{"response": true}');
        assert.equal(await write(p, huge, 1, 'SMALL AFTER BIG'), '{"response": true}');
        const closed = await closeJob(p, huge);
        const lastError = (await p.json(21)).response;
        const hugeText = await textOf(huge);

        const later = await openOn(p, queue);
        await drawLine(p);
        assert.equal(await write(p, later, 1, 'AFTER THE HUGE FONT'), '{"response": true}');
        assert.equal(await closeJob(p, later), '{"response":true}');
        const laterText = await textOf(later);
        got[how] = {
          closed, lastError, huge: /SMALL AFTER BIG/.test(hugeText || ''), later: /AFTER THE HUGE FONT/.test(laterText || ''),
        };
        expected[how] = { closed: '{"response":true}', lastError: { last_error: 0 }, huge: true, later: true };
      }
      assert.deepEqual(got, expected);
    }, CUPSD);
  },
});
