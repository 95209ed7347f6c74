// Benchmark (not a test): the program's resident memory over many print
// jobs, each with a font change and a picture, against a private cupsd.
// Fonts and pictures are freed with their job, so after the first jobs the
// resident size stays flat. Then, in a fresh instance, one job with a big
// picture (a 28.6 MiB BMP of 4 000 x 2 500 pixels at 24 bits, at its natural
// size): its time and the program's peak resident memory above the idle
// figure, beside the picture's size (goal: at most 3 times).
//
//   node tests/e2e/bench/print-memory.js [jobs]
//
// VNT_OUTPUT_DIR defaults to build/release/out; VNT_SETTINGS_TOOL to the
// build's tools/vnt-settings. Exits 1 when the size grew by more than 8 MiB
// between the 20th and the last job, or when the big picture is not printed.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const {
  u8, i16, openJob, write, closeJob, withPrinting, bmp, printBitmapRequest, capturedJob, poppler,
} = require('../lib/print');

const build = path.join(__dirname, '..', '..', '..', 'build', 'release');
process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(build, 'out');
process.env.VNT_SETTINGS_TOOL = process.env.VNT_SETTINGS_TOOL || path.join(build, 'tools', 'vnt-settings');
process.env.VNT_E2E_TARGET = 'desktop';
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1'; // the log would grow with every job
const JOBS = Number(process.argv[2] ?? 200);
const ALLOWED_GROWTH_KIB = 8 * 1024;

function statusKiB(pid, field) {
  const match = new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) : 0;
}
const residentKiB = (pid) => statusKiB(pid, 'VmRSS');

// A 24-bit BMP of horizontal colour bands (so that its PDF stream is not
// trivially small).
function bandedBmp(width, height) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const pixels = Buffer.alloc(stride * height);
  const row = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    if (y % 50 === 0) {
      const shade = (y * 7) & 0xff;
      for (let x = 0; x < width; ++x) row.set([shade, (x >> 4) & 0xff, 255 - shade], x * 3);
    }
    row.copy(pixels, y * stride);
  }
  const header = bmp(1, 1, [0, 0, 0]).subarray(0, 54);
  header.writeUInt32LE(54 + pixels.length, 2);
  header.writeInt32LE(width, 18);
  header.writeInt32LE(height, 22);
  header.writeUInt32LE(pixels.length, 34);
  return Buffer.concat([header, pixels]);
}

main({
  async memoryStaysFlat() {
    if (!JOBS) return; // 0: the big picture alone
    await withPrinting('print-memory', async (p) => {
      const picture = bmp(400, 300, [200, 30, 30]); // 360 KB of pixels
      const samples = [];
      const start = Date.now();
      for (let n = 1; n <= JOBS; ++n) {
        const job = await openJob(p);
        const size = 10 + (n % 5);
        const font = [vnt.u32(1), vnt.str('Arial'), vnt.u32(size), u8(n & 1), u8(0), u8(0), u8(0), i16(0), i16(0), vnt.u32(0)];
        if ((await p.raw(15, ...font)) !== '{"response": true}') throw new Error(`SET FONT in job ${n}`);
        await write(p, job, 1, `Job ${n}`);
        const reply = await p.raw(12, ...printBitmapRequest(`picture-${n % 3}.bmp`, picture));
        if (reply !== '{"response":true}') throw new Error(`PRINT BITMAP in job ${n}: ${reply}`);
        await closeJob(p, job);
        if (n === 1 || n === 20 || n % 50 === 0 || n === JOBS) samples.push([n, residentKiB(p.child.pid)]);
      }
      const seconds = (Date.now() - start) / 1000;
      for (const [n, kib] of samples) console.log(`after job ${String(n).padStart(4)}: ${(kib / 1024).toFixed(1)} MiB resident`);
      console.log(`${JOBS} jobs in ${seconds.toFixed(1)} s (${(seconds * 1000 / JOBS).toFixed(0)} ms a job)`);
      const at20 = samples.find(([n]) => n === 20);
      const growth = samples[samples.length - 1][1] - (at20 ? at20[1] : samples[0][1]);
      console.log(`growth from job 20: ${(growth / 1024).toFixed(1)} MiB`);
      if (growth > ALLOWED_GROWTH_KIB) throw new Error('resident memory grows with the jobs');
    });
  },

  async bigPicturePeak() {
    await withPrinting('print-big-picture', async (p, cups) => {
      const picture = bandedBmp(4000, 2500);
      const pid = p.child.pid;
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const idle = residentKiB(pid);
      fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); // the peak starts again from now
      const start = Date.now();
      const job = await openJob(p);
      // Natural size (printer pixels), one inch from the paper's top left corner.
      const reply = await p.raw(12, ...printBitmapRequest('big.bmp', picture, { row: 100, col: 100, flags: 0x1 | 0x200 }));
      if (reply !== '{"response":true}') throw new Error(`PRINT BITMAP: ${reply}`);
      await closeJob(p, job);
      const captured = await capturedJob(cups, job, 120000);
      const seconds = (Date.now() - start) / 1000;
      const peak = statusKiB(pid, 'VmHWM');
      const images = poppler('pdfimages', '-list', captured.file).split('\n').slice(2).filter((l) => l.trim());
      const rows = images.reduce((sum, line) => sum + Number(line.trim().split(/\s+/)[4]), 0);
      const mib = (kib) => (kib / 1024).toFixed(1);
      console.log(`big picture: ${(picture.length / 2 ** 20).toFixed(1)} MiB BMP, 4000 x 2500 at 24 bits, printed in ` +
        `${seconds.toFixed(1)} s (to the captured PDF, ${(captured.data.length / 2 ** 20).toFixed(1)} MiB, ` +
        `${images.length} image pieces)`);
      const above = peak - idle;
      console.log(`  idle RSS ${mib(idle)} MiB, peak ${mib(peak)} MiB: ${mib(above)} MiB above idle = ` +
        `${(above * 1024 / picture.length).toFixed(2)} x the picture (goal: 3 x at most)`);
      if (rows < 2500) throw new Error(`the picture is not all in the PDF:\n${images.join('\n')}`);
    });
  },
});
