// Jobs across a restart of the scheduler, end to end: a job the restarted
// scheduler no longer knows is printed all the same, and a job whose close
// found the scheduler down does not stay held in its queue once the
// scheduler is back. The real VntDesktop under a private Xvfb, the real
// spooler library and a private cupsd that the test kills and restarts.
'use strict';

const assert = require('node:assert/strict');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const {
  u8, i16, ls, capturedJobs, poppler, openJob, write, closeJob, withPrinting,
} = require('../lib/print');
const fs = require('node:fs');
const path = require('node:path');

const TITLE = 'Month end';

// SET PRINTER with the job title on a queue.
async function setPrinter(p, queue) {
  const set = await p.json(18, ls(queue), ...Array.from({ length: 13 }, () => i16(0)), ls(TITLE));
  assert.equal(set.printers && set.printers[0].name.trimEnd(), queue, JSON.stringify(set));
}

// The one captured job, once the backend has written it.
async function onlyCapturedJob(cups) {
  const jobs = await vnt.until('a captured job', () => {
    const found = capturedJobs(cups.jobs);
    return Object.keys(found).length ? found : null;
  }, 30000);
  const ids = Object.keys(jobs);
  assert.equal(ids.length, 1, ids.join(' '));
  const file = path.join(cups.jobs, `job-${ids[0]}.out`);
  return { id: ids[0], data: jobs[ids[0]], file, info: fs.readFileSync(path.join(cups.jobs, `job-${ids[0]}.info`), 'utf8') };
}

// The jobs of the scheduler still to print ("queue-id" words).
function pendingJobs(cups) {
  const listed = cups.lp('lpstat', '-W', 'not-completed', '-o');
  if (listed.status !== 0) throw new Error(`lpstat -W not-completed -o: status ${listed.status}: ${listed.stderr}`);
  return listed.stdout.toString().split('\n').map((l) => l.split(/\s+/)[0]).filter((w) => w);
}

const lastError = async (p) => (await p.json(21)).response.last_error;

main({
  async jobForgottenByTheSchedulerIsSubmittedAgain() {
    for (const raw of [true, false]) {
      await withPrinting(`print-forgotten-${raw ? 'raw' : 'drawn'}`, async (p, cups) => {
        await setPrinter(p, raw ? 'AlphaRaw' : 'VntOffice');
        const job = await openJob(p, raw);
        assert.equal(await write(p, job, 1, 'KEPT LINE'), '{"response": true}');
        // The scheduler dies and comes back without the job.
        cups.kill();
        cups.restart();
        assert.equal(await closeJob(p, job), '{"response":true}');
        assert.equal(await lastError(p), 0);
        const captured = await onlyCapturedJob(cups);
        assert.match(captured.info, new RegExp(`^title=${TITLE}$`, 'm'));
        if (raw) assert.equal(captured.data.toString('latin1'), 'KEPT LINE\r\n');
        else assert.match(poppler('pdftotext', captured.file, '-'), /KEPT LINE/);
      });
    }
  },

  async jobClosedWhileTheSchedulerIsDownIsCancelledLater() {
    await withPrinting('print-down', async (p, cups) => {
      await setPrinter(p, 'AlphaRaw');
      const job = await openJob(p, true);
      assert.equal(await write(p, job, 1, 'LOST LINE'), '{"response": true}');
      cups.stop();
      assert.equal(await closeJob(p, job), '{"response":true}');
      assert.equal(await lastError(p), 1722); // RPC_S_SERVER_UNAVAILABLE
      cups.restart();
      assert.ok(pendingJobs(cups).includes(`AlphaRaw-${job}`), 'the job is back, held');

      // The next job reaches the scheduler: the held one is cancelled.
      const next = await openJob(p, true);
      assert.equal(await write(p, next, 1, 'NEXT LINE'), '{"response": true}');
      assert.equal(await closeJob(p, next), '{"response":true}');
      assert.equal((await onlyCapturedJob(cups)).data.toString('latin1'), 'NEXT LINE\r\n');
      // The backend writes the job's file before it ends; the scheduler
      // completes the job only after that.
      await vnt.until('the next job completed', () => !pendingJobs(cups).includes(`AlphaRaw-${next}`), 30000);
      assert.deepEqual(pendingJobs(cups), []);
    });
  },
});
