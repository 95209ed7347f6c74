// The plain HTTP paths over real sockets: the probe, files of the current
// folder, stop and restart (refused to web pages), and --stopall/--killall.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, main, instancesOf } = require('../lib/target');

main({
  async probeTable() {
    await run('probe', async (target) => {
      target.start();
      const port = await vnt.waitForListening(target.range);
      const cases = [
        ['GET', '/rur_probe?jsoncallback=cb', 200, /^cb\(\{ "VntDesktop": \{"version": "\d+\.\d+\.\d+\.\d+"\} \}\);$/],
        ['POST', '/rur_probe?callback=jQuery1.$_2', 200, /^jQuery1\.\$_2\(/],
        ['GET', '/rur_probe?jsoncallback=&callback=f', 200, /^f\(/],
        ['GET', '/rur_probe', 400, null],
        ['PUT', '/rur_probe?callback=f', 400, null],
        ['GET', '/rur_probe?callback=f(1)', 400, null],
        ['GET', '/rur_probe?callback=%22x', 400, null],
        ['GET', '/elsewhere', 400, null],
      ];
      for (const [method, uri, status, body] of cases) {
        const res = await vnt.httpRequest(port, method, uri);
        assert.equal(res.status, status, `${method} ${uri}`);
        if (body) {
          assert.match(res.body, body);
          assert.equal(res.headers['content-type'], 'text/javascript');
          assert.equal(res.headers['access-control-allow-origin'], '*');
        }
      }
    });
  },

  async filesOfTheCurrentFolder() {
    await run('files', async (target) => {
      const www = path.join(target.box.dirs.work, 'www');
      fs.mkdirSync(path.join(www, 'sub'), { recursive: true });
      fs.writeFileSync(path.join(www, 'page.htm'), '<p>page</p>');
      fs.writeFileSync(path.join(www, 'sub', 'a.txt'), 'a');
      fs.writeFileSync(path.join(target.box.dirs.work, 'secret.txt'), 'secret');
      fs.symlinkSync(path.join(target.box.dirs.work, 'secret.txt'), path.join(www, 'link.txt'));
      fs.symlinkSync('/etc', path.join(www, 'etc'));
      target.start([], { cwd: www });
      const port = await vnt.waitForListening(target.range);
      const cases = [
        ['/rur_file/page.htm', 200, '<p>page</p>'],
        ['/rur_file/sub/a.txt', 200, 'a'],
        ['/rur_file/nothing.htm', 404],
        ['/rur_file/../secret.txt', 404],
        ['/rur_file/sub/%2e%2e/%2e%2e/secret.txt', 404],
        ['/rur_file/link.txt', 404],
        ['/rur_file/etc/hostname', 404],
        ['/rur_file//etc/hostname', 404],
        ['/rur_file/C:/x.txt', 404],
      ];
      for (const [uri, status, body] of cases) {
        const res = await vnt.httpRequest(port, 'GET', uri);
        assert.equal(res.status, status, uri);
        if (body) assert.equal(res.body, body, uri);
      }
    });
  },

  async webPagesCannotStopOrRestart() {
    await run('refuse', async (target) => {
      const child = target.start();
      const port = await vnt.waitForListening(target.range);
      const browserHeaders = [
        { Origin: 'http://page.example' },
        { Referer: 'http://page.example/' },
        { 'Sec-Fetch-Mode': 'no-cors' },
        { 'Sec-Fetch-Dest': 'image', 'Sec-Fetch-Site': 'cross-site' },
      ];
      for (const uri of ['/rur_stop', '/rur_restart'])
        for (const headers of browserHeaders)
          assert.equal((await vnt.httpRequest(port, 'GET', uri, headers)).status, 403, `${uri} ${JSON.stringify(headers)}`);
      await vnt.sleep(200);
      assert.equal(child.exitCode, null);
      const res = await vnt.httpRequest(port, 'POST', '/rur_stop');
      assert.deepEqual([res.status, res.body, res.headers['content-type']], [200, 'ok', 'text/plain']);
      assert.deepEqual(await vnt.exitOf(child), { code: 0, signal: null });
    });
  },

  async restartRelaunchesFromAPrivateCopy() {
    await run('restart', async (target) => {
      const child = target.start();
      const port = await vnt.waitForListening(target.range);
      assert.equal((await vnt.httpRequest(port, 'GET', '/rur_restart')).body, 'ok');
      if (target.kind === 'host') {
        assert.deepEqual(await vnt.exitOf(child), { code: 256 - 99, signal: null }); // the host only reports it
        return;
      }
      assert.equal((await vnt.exitOf(child)).code, 0);
      // The relaunched program starts from a copy of its folder after 5 seconds.
      await vnt.waitForListening(target.range, 20000);
      const running = Object.values(instancesOf(target)).map((args) => args[0]);
      assert.equal(running.length, 1, JSON.stringify(running));
      assert.notEqual(fs.realpathSync(running[0]), fs.realpathSync(target.program));
      assert.match(running[0], /vntDesktop_\d+/);
    });
  },

  async stopAllAndKillAll() {
    await run('stopall', async (target) => {
      // Two instances on the range: the second takes the next port.
      const first = target.start();
      const p1 = await vnt.waitForListening(target.range);
      const second = target.start(['--restarted']); // not a second plain start
      await vnt.waitForListening(target.range, 10000, p1);
      const stopper = target.start(['--stopall']);
      await vnt.exitOf(stopper); // ends at once (-1 for the program: its start ended early)
      assert.equal((await vnt.exitOf(first)).code, 0);
      assert.equal((await vnt.exitOf(second)).code, 0);

      const third = target.start();
      await vnt.waitForListening(target.range);
      target.start(['--killall']);
      assert.equal((await vnt.exitOf(third)).code, target_kind() === 'host' ? 256 - 99 : 0);
    });
  },
});

function target_kind() {
  return process.env.VNT_E2E_TARGET || 'host';
}
