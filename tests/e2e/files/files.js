// The file system service (request 2) of the real program, driven through
// Node's `ws` as the browser client would: every method with its exact reply,
// transfers both ways, listings, the overwrite question and URL downloads.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');
const { authenticated } = require('../services/session');

const ALIAS = 3;
const TRUE = '{"response": true}';
const FALSE = '{"response": false}';
const TZ = 'VNT-5:30'; // UTC+5:30, no time-zone database needed
const DESKTOP = { kind: 'desktop' };

function u8(v) {
  return Buffer.from([v]);
}
function buf(bytes) {
  return Buffer.concat([vnt.u32(bytes.length), bytes]);
}

// A session of the program: call(method, ...params) answers the reply body;
// progress messages (FF FF ...) met on the way are collected in `progress`.
async function session(target) {
  target.env.TZ = TZ;
  const client = await authenticated(target);
  let handle = 0;
  const s = {
    client,
    progress: [],
    async call(method, ...params) {
      handle = (handle + 1) & 0xffff;
      client.send(vnt.frame({ alias: ALIAS, handle, request: 2, method }, ...params));
      for (;;) {
        const m = await client.next(20000);
        if (!m) return null;
        if (m.data[0] === 0xff && m.data[1] === 0xff) {
          s.progress.push(m.data);
          continue;
        }
        const reply = vnt.parseReply(m.data, true);
        assert.deepEqual([reply.alias, reply.handle], [ALIAS, handle]);
        return reply.body;
      }
    },
    async text(method, ...params) {
      const body = await s.call(method, ...params);
      assert.ok(body, `no reply to method ${method}`);
      assert.equal(body[body.length - 1], 0, 'a text reply ends with its NUL');
      return body.subarray(0, body.length - 1).toString('latin1');
    },
    async json(method, ...params) {
      return JSON.parse(await s.text(method, ...params));
    },
  };
  return s;
}

function localStamp(date) {
  // The wall-clock fields of `date` at UTC+5:30.
  const t = new Date(date.getTime() + 330 * 60000);
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return { y: t.getUTCFullYear(), mo: t.getUTCMonth(), d: t.getUTCDate(), h: t.getUTCHours(), mi: t.getUTCMinutes(), s: t.getUTCSeconds(), p };
}

main({
  async pathsFilesAndFolders() {
    await run('fs-paths', async (target) => {
      const work = target.box.dirs.work;
      const s = await session(target);
      const privateTmp = path.join(target.box.dirs.tmp, `vntdesktop-${process.getuid()}`);
      fs.writeFileSync(path.join(work, 'x.txt'), 'x');
      const rows = [
        [6, [vnt.str('a\\b\\c')], TRUE],
        [6, [vnt.str('')], FALSE],
        [8, [vnt.str('x.txt'), u8(0)], TRUE],
        [8, [vnt.str('x.txt')], FALSE],
        [11, [], `{"response": true, "tmpdirval": "${privateTmp}"}`],
        [11, [u8(0)], FALSE],
        [12, [vnt.str('rpt'), vnt.u16(812)], `{"response": "${privateTmp}/rpt_812_"}`],
        [12, [vnt.str('rpt'), vnt.u16(812)], FALSE],
        [12, [vnt.str('..\\..\\x'), vnt.u16(1)], FALSE],
        [9, [vnt.str('nothing')], FALSE],
        [10, [vnt.u16(65535)], FALSE],
      ];
      for (const [method, params, expected] of rows) assert.equal(await s.text(method, ...params), expected, `method ${method}`);
      assert.ok(fs.statSync(path.join(work, 'a', 'b', 'c')).isDirectory());
      assert.equal(fs.statSync(path.join(privateTmp, 'rpt_812_')).mode & 0o777, 0o700);

      // An unknown method gets no reply.
      s.client.send(vnt.frame({ alias: ALIAS, handle: 999, request: 2, method: 99 }));
      assert.equal(await s.client.next(500), null);

      // FILE INFO of a file with a known modification time, in the program's zone.
      const when = new Date(Date.UTC(2024, 2, 7, 8, 35, 9));
      fs.writeFileSync(path.join(work, 'r.txt'), '12345');
      fs.utimesSync(path.join(work, 'r.txt'), when, when);
      const t = localStamp(when);
      assert.equal(await s.text(9, vnt.str('r.txt')),
        `{"response": true, "fileinfo":{"size": 5, "date": "${t.y}${t.p(t.mo + 1)}${t.p(t.d)}", "time": "${t.p(t.h)}${t.p(t.mi)}${t.p(t.s)}00"}}`);
      assert.equal(await s.text(9, vnt.str('r.txt')), '{"response": true, "fileinfo":{"size": 5, "date": "20240307", "time": "14050900"}}');

      // CHDIR, then relative paths; the program's own folder does not move.
      assert.deepEqual(await s.json(13, vnt.u32(1)), { response: true, currentDir: work });
      assert.deepEqual(await s.json(13, vnt.u32(0), vnt.str('missing')), { response: false, retVal: 2 });
      assert.deepEqual(await s.json(13, vnt.u32(0), vnt.str('r.txt')), { response: false, retVal: 267 });
      assert.deepEqual(await s.json(13, vnt.u32(0), vnt.str('a\\b')), { response: true, retVal: 0 });
      assert.deepEqual(await s.json(13, vnt.u32(1)), { response: true, currentDir: 'a\\b' });
      assert.equal(await s.text(6, vnt.str('made\\..\\here')), TRUE);
      assert.ok(fs.existsSync(path.join(work, 'a', 'b', 'here')));
      assert.equal(await s.text(9, vnt.str('r.txt')).then((r) => r.startsWith('{"response": true')), true);
      assert.equal(await s.text(13, vnt.u32(7)), FALSE);

      // Copy onto itself keeps the file; a move onto itself does nothing.
      const abs = 'C:' + path.join(work, 'r.txt').replace(/\//g, '\\');
      assert.equal(await s.text(1, vnt.str(abs), vnt.str(abs), u8(0), u8(0)), FALSE);
      assert.equal(fs.readFileSync(path.join(work, 'r.txt'), 'latin1'), '12345');
      assert.equal(await s.text(1, vnt.str(abs), vnt.str(abs), u8(1), u8(0)), TRUE);
      assert.equal(fs.readFileSync(path.join(work, 'r.txt'), 'latin1'), '12345');
      assert.equal(await s.text(1, vnt.str(abs), vnt.str('copy.txt'), u8(0), u8(0)), TRUE);
      assert.equal(fs.readFileSync(path.join(work, 'a', 'b', 'copy.txt'), 'latin1'), '12345');

      // RMDIR with a link to an outside folder: the link goes, the outside stays.
      const outside = path.join(target.box.root, 'outside');
      fs.mkdirSync(outside);
      fs.writeFileSync(path.join(outside, 'keep.txt'), 'keep');
      fs.mkdirSync(path.join(work, 'tree', 'sub'), { recursive: true });
      fs.symlinkSync(outside, path.join(work, 'tree', 'sub', 'link'));
      assert.equal(await s.text(7, vnt.str(path.join(work, 'tree')), u8(0), u8(1)), TRUE);
      assert.equal(fs.existsSync(path.join(work, 'tree')), false);
      assert.equal(fs.readFileSync(path.join(outside, 'keep.txt'), 'latin1'), 'keep');
      await s.client.close();
    }, DESKTOP);
  },

  async overwriteQuestionAnsweredYesThenNo() {
    await run('fs-ask', async (target) => {
      target.env.VNT_DIALOG_ANSWERS = 'yes,no';
      const work = target.box.dirs.work;
      fs.writeFileSync(path.join(work, 'a.txt'), 'alpha');
      fs.writeFileSync(path.join(work, 'b.txt'), 'beta');
      const s = await session(target);
      assert.equal(await s.text(1, vnt.str('a.txt'), vnt.str('b.txt'), u8(0), u8(1)), TRUE);
      assert.equal(fs.readFileSync(path.join(work, 'b.txt'), 'latin1'), 'alpha');
      fs.writeFileSync(path.join(work, 'b.txt'), 'beta');
      assert.equal(await s.text(1, vnt.str('a.txt'), vnt.str('b.txt'), u8(0), u8(1)), FALSE);
      assert.equal(fs.readFileSync(path.join(work, 'b.txt'), 'latin1'), 'beta');
      const question = `Ventaro Desktop|Do you want to overwrite '${path.join(work, 'b.txt')}'?`;
      assert.deepEqual(target.dialogs().trim().split('\n'), [question, question]);
      // A dialog of an unknown type shows nothing.
      assert.deepEqual(await s.json(20, vnt.u16(5), vnt.str(''), vnt.str(''), vnt.u32(0), vnt.str(''), vnt.u32(260),
        vnt.str(''), vnt.str(''), vnt.u32(0)), { response: { fileName: '', errorCode: -5 } });
      await s.client.close();
    }, DESKTOP);
  },

  async transfersInBlocks() {
    await run('fs-transfer', async (target) => {
      const work = target.box.dirs.work;
      const s = await session(target);
      const data = crypto.randomBytes(200000);
      const BLOCK = 65000;
      const count = Math.ceil(data.length / BLOCK);
      // Upload into the machine: COPY SERVER2CLIENT, then the blocks.
      assert.equal(await s.text(4, vnt.str('up.bin'), vnt.u32(data.length), vnt.u16(count)), TRUE);
      for (let i = 0; i < count; ++i) {
        assert.equal(await s.text(5, buf(data.subarray(i * BLOCK, (i + 1) * BLOCK))), TRUE);
        assert.equal(fs.existsSync(path.join(work, 'up.bin')), i === count - 1);
      }
      assert.ok(fs.readFileSync(path.join(work, 'up.bin')).equals(data));
      assert.equal(fs.existsSync(path.join(work, 'up.bin.part')), false);
      // Download from the machine, deleting the source after the last block.
      const open = JSON.parse((await s.text(2, vnt.str('up.bin'), vnt.u16(BLOCK), u8(1))));
      assert.deepEqual(open, { fileId: 1, file_size: data.length, block_num: count });
      assert.equal((await s.call(3, vnt.u16(1), vnt.u16(count + 1))).length, 0);
      const blocks = [];
      for (let n = 1; n <= count; ++n) blocks.push(await s.call(3, vnt.u16(1), vnt.u16(n)));
      assert.ok(Buffer.concat(blocks).equals(data));
      await vnt.until('the source deleted after the last reply', () => !fs.existsSync(path.join(work, 'up.bin')));
      assert.equal((await s.call(3, vnt.u16(1), vnt.u16(1))).length, 0);
      // An abandoned upload keeps its .part file and leaves the target alone.
      fs.writeFileSync(path.join(work, 'keep.bin'), 'old');
      assert.equal(await s.text(4, vnt.str('keep.bin'), vnt.u32(9), vnt.u16(3)), TRUE);
      assert.equal(await s.text(5, buf(Buffer.from('abc'))), TRUE);
      assert.equal(await s.text(5, buf(Buffer.from('def'))), TRUE);
      assert.equal(await s.text(10, vnt.u16(65535)), TRUE);
      assert.equal(fs.readFileSync(path.join(work, 'keep.bin'), 'latin1'), 'old');
      assert.equal(fs.readFileSync(path.join(work, 'keep.bin.part'), 'latin1'), 'abcdef');
      assert.equal(await s.text(5, buf(Buffer.from('ghi'))), FALSE);
      assert.equal(await s.text(2, vnt.str('missing.bin')), '{"fileId": 0, "file_size": 0, "block_num": 0}');
      assert.equal(await s.text(2, vnt.str('keep.bin'), vnt.u16(0)), '{"fileId": 0, "file_size": 0, "block_num": 0}');
      await s.client.close();
    }, DESKTOP);
  },

  async listings() {
    await run('fs-list', async (target) => {
      const work = target.box.dirs.work;
      const l = path.join(work, 'l');
      for (const [name, content] of [['b.log', 'b'], ['a.txt', 'a'], ['s/c.txt', 'cc'], ['.hidden.txt', 'h'], ['.hid/d.txt', 'd']]) {
        fs.mkdirSync(path.dirname(path.join(l, name)), { recursive: true });
        fs.writeFileSync(path.join(l, name), content);
      }
      fs.symlinkSync(l, path.join(l, 's', 'cycle'));
      const jan = new Date(Date.UTC(2023, 0, 15, 12, 0, 0));
      fs.utimesSync(path.join(l, 'a.txt'), jan, jan);
      const s = await session(target);
      assert.equal(await s.text(30, vnt.str('l'), vnt.str('*.txt')), '{"response": {"fileId": 1}}');
      const entries = [];
      for (;;) {
        const text = await s.text(32, vnt.u16(1), vnt.u16(255));
        if (text === FALSE) break;
        entries.push(JSON.parse(text).response);
      }
      assert.deepEqual(entries.map((e) => e.fileName), ['.', '..', 'c.txt', 'a.txt']);
      assert.deepEqual(entries.map((e) => e.fileType), [68, 68, 70, 70]);
      assert.deepEqual(Object.keys(entries[2]), ['fileName', 'fileType', 'createTime', 'lastAccTime', 'lastModTime', 'fileSizeHigh', 'fileSizeLow']);
      assert.equal(entries[2].fileSizeLow, 2);
      assert.equal(entries[0].fileSizeLow, 4294967295);
      assert.equal(entries[3].lastModTime, '2023-00-15 17:30:00.000'); // January is month 00, in UTC+5:30
      assert.equal(await s.text(32, vnt.u16(1), vnt.u16(0)), FALSE);
      assert.equal(await s.text(31, vnt.u16(1)), TRUE);
      assert.equal(await s.text(31, vnt.u16(1)), FALSE);
      assert.equal(await s.text(30, vnt.str('missing'), vnt.str('')), FALSE);

      // Wildcards go by character and ignore case beyond ASCII (the wire
      // text is Windows-1252: é is one byte there, two on disk).
      fs.mkdirSync(path.join(work, 'w'));
      fs.writeFileSync(path.join(work, 'w', 'é.txt'), 'e');
      for (const pattern of ['?.txt', 'É.txt']) {
        assert.equal(await s.text(30, vnt.str('w'), vnt.str(pattern)), '{"response": {"fileId": 1}}', pattern);
        for (const name of ['.', '..', 'é.txt']) assert.equal(JSON.parse(await s.text(32, vnt.u16(1), vnt.u16(0))).response.fileName, name);
        assert.equal(await s.text(32, vnt.u16(1), vnt.u16(0)), FALSE);
        assert.equal(await s.text(31, vnt.u16(1)), TRUE);
      }

      // A NUL inside the path: refused, where each sub-folder "tree/s\0/t"
      // once opened as "tree/s" again until the stack ran out.
      fs.mkdirSync(path.join(work, 'tree', 's', 't'), { recursive: true });
      assert.equal(await s.text(30, vnt.str('tree\\s\0'), vnt.str('')), FALSE);
      assert.equal(await s.text(30, vnt.str('tree\\s'), vnt.str('*\0')), FALSE);
      assert.equal(await s.text(31, vnt.u16(1)), FALSE); // nothing was opened, and the program still answers
      await s.client.close();
    }, DESKTOP);
  },

  async urlDownloads() {
    await run('fs-url', async (target) => {
      const big = Buffer.alloc(100000, 'z');
      const server = http.createServer((req, res) => {
        if (req.url === '/big') res.end(big);
        else if (req.url === '/utf8') res.end(Buffer.from('café', 'utf8'));
        else if (req.url === '/cut') {
          res.writeHead(200, { 'Content-Length': 1000 });
          res.write('only ten b');
          setTimeout(() => res.socket.destroy(), 100);
        } else res.writeHead(404).end('<h1>not here</h1>');
      });
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      const base = `http://127.0.0.1:${server.address().port}`;
      // A server that accepts and never answers.
      const silentSockets = [];
      const silent = net.createServer((socket) => {
        socket.on('close', () => (socket.ended = true));
        socket.resume();
        silentSockets.push(socket);
      });
      await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
      try {
        const s = await session(target);
        const progressTypes = () => s.progress.map((p) => p.readUInt16BE(2));

        let body = await s.call(14, vnt.str(`${base}/big`));
        assert.equal(body[0], 1);
        assert.equal(body.readUInt32BE(1), 100001);
        assert.ok(body.subarray(5, 5 + 100000).equals(big));
        assert.equal(body[body.length - 1], 0);
        assert.equal(body.length, 100006);
        const types = progressTypes();
        assert.equal(types[0], 1);
        assert.equal(types[types.length - 1], 3);
        assert.ok(types.slice(1, -1).every((t) => t === 2) && types.length >= 3);
        assert.ok(s.progress[0].equals(Buffer.from([0xff, 0xff, 0, 1, 0, 0, 0, 0])));
        const lastTwo = s.progress[s.progress.length - 2];
        assert.ok(lastTwo.equals(Buffer.from([0xff, 0xff, 0, 2, 0, 1, 0x86, 0xa0, 0, 0, 0, 0])));
        assert.ok(s.progress[s.progress.length - 1].equals(Buffer.from([0xff, 0xff, 0, 3])));

        s.progress.length = 0;
        body = await s.call(14, vnt.str(`${base}/utf8`));
        assert.ok(body.equals(Buffer.from([1, 0, 0, 0, 5, 0x63, 0x61, 0x66, 0xe9, 0])), body.toString('hex'));
        body = await s.call(14, vnt.str(`${base}/missing`));
        assert.equal(body.subarray(5, body.length - 1).toString('latin1'), '<h1>not here</h1>');

        s.progress.length = 0;
        body = await s.call(14, vnt.str(`${base}/cut`));
        assert.ok(body.equals(Buffer.from([0])));
        assert.deepEqual([progressTypes()[0], progressTypes().at(-1)], [1, 3]);

        s.progress.length = 0;
        assert.ok((await s.call(14, vnt.str('ftp://127.0.0.1/x'))).equals(Buffer.from([0])));
        assert.equal(s.progress.length, 0);

        // A download from a server that never answers ends when the client goes.
        s.client.send(vnt.frame({ alias: ALIAS + 1, handle: 1, request: 2, method: 14 }, vnt.str(`http://127.0.0.1:${silent.address().port}/`)));
        await vnt.until('the request at the silent server', () => silentSockets.length > 0);
        const started = Date.now();
        await s.client.close();
        await vnt.until('the download given up', () => target.logLines({ log: [] }).some((l) => l.includes('Download ended - result:false')), 15000);
        assert.ok(Date.now() - started < 15000);
        await vnt.until('the silent server\'s connection closed', () => silentSockets[0].ended, 15000);
      } finally {
        server.close();
        for (const socket of silentSockets) socket.destroy();
        silent.close();
      }
    }, DESKTOP);
  },
});
