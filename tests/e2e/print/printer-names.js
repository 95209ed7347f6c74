// Printer names end to end: every name ENUM PRINTERS lists reaches its
// printer (also the two long queues, alike in their first 85 characters),
// a preferred printer nobody has fails the job's open without a dialog, and
// a dialog a worker waits for does not keep the instance alive once its
// client has gone. The real VntDesktop under a private Xvfb, the real
// spooler library and a private cupsd.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const vnt = require('../lib/vnt');
const { main } = require('../lib/target');
const { u8, i16, ls, capturedJob, openJob, write, closeJob, withPrinting, LONG_A } = require('../lib/print');

const LONG_B = `${LONG_A.slice(0, -5)}Bravo`;

// The queue a job went to, from the scheduler's list of every job (the
// backend writes the job's file a moment before the job counts as completed).
function queueOfJob(cups, job) {
  const listed = cups.lp('lpstat', '-W', 'all', '-o').stdout.toString();
  const line = listed.split('\n').find((l) => l.split(/\s+/)[0].endsWith(`-${job}`));
  assert.ok(line, `job ${job} in ${listed}`);
  const id = line.split(/\s+/)[0];
  return id.slice(0, id.length - `-${job}`.length);
}

main({
  async everyListedNameReachesItsPrinter() {
    await withPrinting('print-names', async (p, cups) => {
      const names = (await p.json(35)).map((e) => e.printer);
      const common = LONG_A.slice(0, 75);
      const queues = { VntOffice: 'VntOffice', AlphaRaw: 'AlphaRaw', [`${common}~10`]: LONG_A, [`${common}~11`]: LONG_B };
      assert.deepEqual([...names].sort(), Object.keys(queues).sort());

      for (const name of names) {
        // GET INFO and SET PRINTER by the listed name.
        const info = await p.json(36, vnt.str(name), i16(-5));
        assert.equal(info.printers && info.printers[0].name.trimEnd(), name, JSON.stringify(info));
        const set = await p.json(18, ls(name), ...Array.from({ length: 13 }, () => i16(0)), ls(''));
        assert.equal(set.printers && set.printers[0].name.trimEnd(), name, JSON.stringify(set));

        // The preferred printer of a raw job: the job goes to that queue.
        assert.deepEqual(await p.json(37, vnt.str(`${name};DIRECT=ON`)), { response: true, printer: 'SPOOLER-DIRECT' });
        const job = await openJob(p, true);
        assert.equal(await write(p, job, 1, 'LINE'), '{"response": true}');
        assert.equal(await closeJob(p, job), '{"response":true}');
        assert.equal((await capturedJob(cups, job)).data.toString('latin1'), 'LINE\r\n');
        assert.equal(queueOfJob(cups, job), queues[name], name);
      }
    });
  },

  async unknownPreferredPrinterFailsTheOpen() {
    await withPrinting('print-unknown', async (p) => {
      assert.deepEqual(await p.json(37, vnt.str('NoSuchPrinter;DIRECT=ON')), { response: true, printer: 'SPOOLER-DIRECT' });
      assert.equal(await p.raw(2, u8(1)), '{"response":{"errCode":1801}}'); // ERROR_INVALID_PRINTER_NAME
      // The preferred printer is kept until a job closes: the next open fails alike.
      assert.equal(await p.raw(2, u8(0)), '{"response":{"errCode":1801}}');
      // Another preferred printer replaces it.
      assert.deepEqual(await p.json(37, vnt.str('AlphaRaw;DIRECT=ON')), { response: true, printer: 'SPOOLER-DIRECT' });
      const job = await openJob(p, true);
      assert.equal(await closeJob(p, job), '{"response":true}');
    });
  },

  async dialogEndsWithItsClient() {
    await withPrinting('print-dialog', async (p, cups, target) => {
      // A window of the instance by its title (--all: both of them must
      // match; alone, --pid finds every window of the instance).
      const shown = (title) => spawnSync('xdotool', ['search', '--all', '--pid', String(p.child.pid), '--name', title],
        { env: target.env }).status === 0;
      // WIN SETUP opens the print dialog, owned by the main window (no window
      // manager names a foreground window here); nobody answers it. The
      // program makes its main window after it listens: asked before that,
      // the dialog waits for the window.
      p.handle += 1;
      p.client.send(vnt.frame({ alias: 1, handle: p.handle, request: 1, method: 19 }, u8(0)));
      let answer = null;
      await vnt.until('the print dialog', async () => {
        answer = await p.client.next(50);
        return answer !== null || shown('^Print$');
      }, 30000);
      assert.equal(answer && answer.data.subarray(8, -1).toString('latin1'), null, 'the dialog waits for an answer');
      assert.equal(await p.client.next(500), null, 'the dialog waits for an answer');
      await p.client.close();
      // The instance ends as it does whenever its client goes.
      assert.deepEqual(await vnt.exitOf(p.child, 15000), { code: 0, signal: null });
    });
  },
});
