// Benchmark (not a test): the program's resident memory over many print
// jobs, each with a font change and a picture, against a private cupsd.
// Fonts and pictures are freed with their job, so after the first jobs the
// resident size stays flat.
//
//   node tests/e2e/bench/print-memory.js [jobs]
//
// VNT_OUTPUT_DIR defaults to build/release/out; VNT_SETTINGS_TOOL to the
// build's tools/vnt-settings. Exits 1 when the size grew by more than 8 MiB
// between the 20th and the last job.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const { u8, i16, openJob, write, closeJob, withPrinting, bmp, printBitmapRequest } = require('../lib/print');

const build = path.join(__dirname, '..', '..', '..', 'build', 'release');
process.env.VNT_OUTPUT_DIR = process.env.VNT_OUTPUT_DIR || path.join(build, 'out');
process.env.VNT_SETTINGS_TOOL = process.env.VNT_SETTINGS_TOOL || path.join(build, 'tools', 'vnt-settings');
process.env.VNT_E2E_TARGET = 'desktop';
process.env.VNT_TEST_LOG_LEVEL = process.env.VNT_TEST_LOG_LEVEL || '1'; // the log would grow with every job
const JOBS = Number(process.argv[2] || 200);
const ALLOWED_GROWTH_KIB = 8 * 1024;

function residentKiB(pid) {
  const match = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) : 0;
}

main({
  async memoryStaysFlat() {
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
});
