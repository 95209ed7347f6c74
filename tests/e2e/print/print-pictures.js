// PRINT BITMAP of pictures with a side beyond what one page image may have,
// end to end: the real VntDesktop under a private Xvfb, the real spooler
// library, a private cupsd whose capture backend keeps every job, and this
// independent WebSocket client. The printed PDF is read with poppler's tools.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const { openJob, closeJob, withPrinting, capturedJob, poppler, printBitmapRequest, bmpFile } = require('../lib/print');

// A 1-bit BMP, every pixel colour 0 of its table: black.
function blackBmp1(width, height) {
  const stride = Math.ceil(width / 32) * 4;
  const palette = Buffer.from([0, 0, 0, 0, 0xff, 0xff, 0xff, 0]); // colour 1 white; colour 0 stays black
  return bmpFile(width, height, 1, palette, Buffer.alloc(stride * height));
}

// The grey level of one point of the first page, in points from its corner.
function greyAt(file, x, y) {
  const pgm = spawnSync('pdftoppm', ['-gray', '-r', '72', '-f', '1', '-l', '1', '-x', String(x), '-y', String(y),
    '-W', '1', '-H', '1', file]);
  assert.equal(pgm.status, 0, String(pgm.stderr));
  return pgm.stdout[pgm.stdout.length - 1];
}

main({
  async picturesWithALongSideArePrinted() {
    await withPrinting('print-long-pictures', async (p, cups) => {
      // Each picture one inch square on the page, an inch apart (position and
      // size in inches from the margins).
      const pictures = [
        ['w32767.bmp', 32767, 1, 100, 100],
        ['w32768.bmp', 32768, 1, 300, 100],
        ['w40000.bmp', 40000, 1, 100, 300],
        ['h40000.bmp', 1, 40000, 300, 300],
      ];
      const job = await openJob(p);
      for (const [name, width, height, col, row] of pictures) {
        const reply = await p.raw(12, ...printBitmapRequest(name, blackBmp1(width, height),
          { row, col, width: 100, height: 100, flags: 0x4 | 0x20 }));
        assert.equal(reply, '{"response":true}', `${name}: ${width} x ${height}`);
      }
      assert.equal(await closeJob(p, job), '{"response":true}');

      const captured = await capturedJob(cups, job);
      const images = poppler('pdfimages', '-list', captured.file).split('\n').slice(2).filter((l) => l.trim());
      assert.ok(images.length >= pictures.length, images.join('\n'));
      // Each square is black at three quarters of an inch in (whatever the
      // margins, which are below half an inch).
      for (const [name, , , col, row] of pictures) {
        const x = Math.round((col / 100 + 0.75) * 72), y = Math.round((row / 100 + 0.75) * 72);
        assert.ok(greyAt(captured.file, x, y) < 64, `${name} is on the page at (${x}, ${y})`);
      }
    });
  },
});
