// The print service end to end: the real VntDesktop under a private Xvfb,
// the real spooler library, a private cupsd whose capture backend writes
// every job to a file, and this independent WebSocket client.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const {
  u8, i16, ls, capturedJobs, capturedJob, poppler, openJob, write, closeJob, withPrinting, bmp, jpeg,
  printBitmapRequest, LONG_A,
} = require('../lib/print');

const JOBS = {
  async drawnJobIsOnePdfWithItsText() {
    await withPrinting('print-drawn', async (p, cups) => {
      // SET PRINTER with a title, on the default printer.
      const printer = (await p.json(36, vnt.str(''), i16(-1))).printers[0];
      const set = await p.json(18, ls(printer.name.trimEnd()), ...Array.from({ length: 13 }, (_, i) =>
        i16([printer.copies, 1, printer.orientation, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0][i])), ls('Quarterly report'));
      assert.equal(set.printers[0].name.trimEnd(), 'VntOffice');

      const job = await openJob(p);
      assert.equal(await write(p, job, 1, 'HELLO'), '{"response": true}');
      assert.equal(await write(p, job, 1, 'WORLD'), '{"response": true}');
      // The status of the open job, and of a job nobody knows.
      const open = await p.json(8, vnt.str('VntOffice'), vnt.u32(job));
      assert.equal(open.response.jobId, job);
      assert.match(await p.raw(8, vnt.str('VntOffice'), vnt.u32(987654)), /^\{"response": false, "retVal": -\d+\}$/);
      assert.equal(await closeJob(p, job), '{"response":true}');

      const captured = await capturedJob(cups, job);
      assert.equal(captured.data.subarray(0, 5).toString('latin1'), '%PDF-');
      assert.match(captured.info, /^title=Quarterly report$/m);
      const text = poppler('pdftotext', captured.file, '-');
      assert.match(text, /HELLO\s+WORLD/);
    });
  },

  async emptyJobPrintsNothing() {
    await withPrinting('print-empty', async (p, cups) => {
      const job = await openJob(p);
      assert.equal(await closeJob(p, job), '{"response":true}');
      await vnt.sleep(2000);
      assert.deepEqual(Object.keys(capturedJobs(cups.jobs)), []);
    });
  },

  async rawJobThroughThePreferredPrinter() {
    await withPrinting('print-raw', async (p, cups) => {
      assert.deepEqual(await p.json(37, vnt.str('AlphaRaw;DIRECT=ON')), { response: true, printer: 'SPOOLER-DIRECT' });
      const job = await openJob(p, true);
      assert.equal(await write(p, job, 0, 'Caf\xE9'), '{"response": true}');
      assert.equal(await write(p, job, 2, 'DEF'), '{"response": true}');
      assert.equal(await closeJob(p, job), '{"response":true}');
      const captured = await capturedJob(cups, job);
      assert.equal(captured.data.toString('hex'), '436166e90d4445460d0a0a');
    });
  },

  async fontsColumnsAndLayout() {
    await withPrinting('print-fonts', async (p, cups) => {
      const job = await openJob(p);
      // SET PAGE LINES, then the layout has that many rows.
      assert.equal(await p.raw(17, vnt.u32(60)), '{"response": true}');
      const layout = await p.json(7);
      assert.equal(layout.response.layout.rows, 60);
      // SET MARGINS then GET MARGINS, exact.
      assert.equal(await p.raw(6, vnt.u32(50), vnt.u32(60), vnt.u32(70), vnt.u32(80), vnt.u16(2)), '{"response":true}');
      assert.equal(await p.raw(5), '{"response":{"units":2,"top":50,"left": 70,"bottom":60,"right":80}}');
      // Courier New bold.
      const font = [vnt.u32(1), vnt.str('Courier New'), vnt.u32(12), u8(1), u8(0), u8(0), u8(0), i16(0), i16(0), vnt.u32(0)];
      assert.equal(await p.raw(15, ...font), '{"response": true}');
      assert.equal(await write(p, job, 1, 'BOLD LINE'), '{"response": true}');
      // Columns: data columns cut the record, page columns place the fields.
      assert.equal(await p.raw(30, vnt.u32(6), u8('.'.charCodeAt(0))), '{"response": true}');
      for (const [start, align] of [[0, 'L'], [400, 'R']]) {
        const reply = await p.raw(29, vnt.u32(1), vnt.u32(start), vnt.u32(0), vnt.u32(0), vnt.u32(0), vnt.str(''),
          vnt.u32(0), u8(0), u8(0), u8(1), u8(align.charCodeAt(0)), u8(0));
        assert.equal(reply, '{"response":{"retCode":true}}');
      }
      assert.equal(await write(p, job, 1, 'LEFT 12.50'), '{"response": true}');
      assert.equal(await p.raw(31), '{"response":true}');
      assert.equal(await p.raw(32), '{"response": true}');
      assert.equal(await closeJob(p, job), '{"response":true}');
      const captured = await capturedJob(cups, job);
      assert.match(poppler('pdffonts', captured.file), /LiberationMono-Bold/);
      const layoutText = poppler('pdftotext', '-layout', captured.file, '-');
      assert.match(layoutText, /LEFT\s{3,}12\.50/);
    });
  },

  // Under the UTF-8 code page a record may hold a Unicode noncharacter
  // (EF BF BF is U+FFFF): it prints as U+FFFD, and every other line prints,
  // in a job of text alone and in one that also draws a line. A title
  // holding one is the job's title with U+FFFD.
  async noncharactersPrintAsReplacementCharacters() {
    await withPrinting('print-noncharacter', async (p, cups) => {
      for (const withLine of [false, true]) {
        if (withLine) {
          const printer = (await p.json(36, vnt.str(''), i16(-1))).printers[0];
          await p.json(18, ls(printer.name.trimEnd()), ...Array.from({ length: 13 }, () => i16(0)),
            ls('Report \xEF\xBF\xBF'));
        }
        const job = await openJob(p);
        if (withLine) {
          assert.equal(await p.raw(9, vnt.u16(3), vnt.u32(0), vnt.u32(0), vnt.u32(300), vnt.u32(0), vnt.u16(1)),
            '{"response": {"retCode":true}}');
        }
        assert.equal(await write(p, job, 1, 'FIRST LINE'), '{"response": true}');
        assert.equal(await write(p, job, 1, 'BEFORE\xEF\xBF\xBFAFTER'), '{"response": true}');
        assert.equal(await write(p, job, 1, 'LAST LINE'), '{"response": true}');
        assert.equal(await closeJob(p, job), '{"response":true}');
        const captured = await capturedJob(cups, job);
        const text = poppler('pdftotext', captured.file, '-');
        assert.match(text, /FIRST LINE\s+BEFORE\uFFFDAFTER\s+LAST LINE/, `${withLine ? 'with' : 'without'} a line`);
        if (withLine) assert.match(poppler('pdfinfo', captured.file), /^Title:\s+Report \uFFFD$/m);
      }
    }, { settings: ['AnsiCodePage=65001'] });
  },

  // A font far larger than the font engine sets is held to the largest size
  // it sets: the face stays usable, and a later job drawn by cairo (it draws
  // a line) has its text.
  async aHugeFontBreaksNoLaterJob() {
    await withPrinting('print-huge-font', async (p, cups) => {
      const first = await openJob(p);
      const font = [vnt.u32(1), vnt.str('Courier New'), vnt.u32(8000), u8(0), u8(0), u8(0), u8(0), i16(0), i16(0), vnt.u32(0)];
      assert.equal(await p.raw(15, ...font), '{"response": true}');
      assert.equal(await write(p, first, 1, 'HUGE'), '{"response": true}');
      assert.equal(await closeJob(p, first), '{"response":true}');
      // Its glyphs are taller than the page: the font is there, the text off the page.
      assert.match(poppler('pdffonts', (await capturedJob(cups, first)).file), /LiberationMono/);

      const second = await openJob(p);
      assert.equal(await p.raw(9, vnt.u16(3), vnt.u32(0), vnt.u32(0), vnt.u32(300), vnt.u32(0), vnt.u16(1)),
        '{"response": {"retCode":true}}');
      assert.equal(await write(p, second, 1, 'AFTER THE HUGE FONT'), '{"response": true}');
      assert.equal(await closeJob(p, second), '{"response":true}');
      assert.match(poppler('pdftotext', (await capturedJob(cups, second)).file, '-'), /AFTER THE HUGE FONT/);
    });
  },

  async graphicsAndPictures() {
    await withPrinting('print-graphics', async (p, cups, target) => {
      const job = await openJob(p);
      assert.equal(await p.raw(11, vnt.u16(0), vnt.u16(10), vnt.u32(0x0000ff)), '{"response":{"retCode":true}}');
      assert.equal(await p.raw(10, vnt.u16(0), vnt.u32(0x0000ff)), '{"response":{"retCode":true}}');
      // A red rectangle from 1 to 2 inches.
      assert.equal(await p.raw(9, vnt.u16(1), vnt.u32(100), vnt.u32(100), vnt.u32(200), vnt.u32(200), vnt.u16(1)),
        '{"response": {"retCode":true}}');
      const moved = await p.json(13, vnt.u32(300), vnt.u32(300), vnt.u32(0), vnt.u32(0), vnt.u16(1), vnt.u16(0));
      assert.equal(moved.response.retCode, true);
      // A BMP and a second, different picture under the same name: both print.
      assert.equal(await p.raw(12, ...printBitmapRequest('C:\\pics\\logo.bmp', bmp(8, 8, [0, 255, 0]),
        { row: 300, col: 100 })), '{"response":true}');
      assert.equal(await p.raw(12, ...printBitmapRequest('logo.bmp', bmp(8, 8, [0, 0, 255]),
        { row: 500, col: 100 })), '{"response":true}');
      assert.equal(await p.raw(12, ...printBitmapRequest('photo.jpg', jpeg(target.box.root),
        { row: 700, col: 100 })), '{"response":true}');
      // A file planted under the private folder's name is left alone.
      const base = path.join(target.env.TMPDIR, `vntdesktop-${process.getuid()}`);
      const folder = fs.readdirSync(base).find((n) => n.startsWith('pictures-'));
      assert.ok(folder, 'the private picture folder');
      const precious = path.join(target.box.root, 'precious.txt');
      fs.writeFileSync(precious, 'keep me');
      fs.symlinkSync(precious, path.join(base, folder, 'planted.bmp'));
      assert.equal(await p.raw(12, ...printBitmapRequest('planted.bmp', bmp(8, 8, [0, 0, 0]))), '{"response":false}');
      assert.equal(fs.readFileSync(precious, 'utf8'), 'keep me');
      assert.ok(fs.lstatSync(path.join(base, folder, 'planted.bmp')).isSymbolicLink());
      assert.equal(await closeJob(p, job), '{"response":true}');

      const captured = await capturedJob(cups, job);
      const images = poppler('pdfimages', '-list', captured.file).split('\n').slice(2).filter((l) => l.trim());
      assert.equal(images.length, 3, images.join('\n'));
      // The rectangle's inside is red at 1.5 inches (72 dpi: 108 points).
      const ppm = spawnSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-x', '108', '-y', '108', '-W', '1', '-H', '1', captured.file]);
      const pixel = ppm.stdout.subarray(ppm.stdout.length - 3);
      assert.deepEqual([...pixel], [255, 0, 0]);
    });
  },
};

main({
  ...JOBS,
  async printersAndSettings() {
    await withPrinting('print-printers', async (p) => {
      // ENUM PRINTERS: the default first; unique short names.
      const list = await p.json(35);
      assert.deepEqual(list[0], { printer: 'VntOffice', default: 1 });
      const names = list.map((e) => e.printer);
      assert.ok(names.includes('AlphaRaw'));
      assert.equal(names.filter((n) => n.startsWith(LONG_A.slice(0, 75))).length, 2);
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
