// Sounds and captures as the browser client asks for them, against
// VntDesktop under a private Xvfb, sounds going to a file sink.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');
const { session } = require('./session');

const { str, u16, u32 } = vnt;
const MEDIA = 8;
const SND_ASYNC = 0x1;
const SND_NODEFAULT = 0x2;
const SND_NOSTOP = 0x10;

// A mono 16-bit WAV of `frames` frames at 8000 Hz; its sample bytes.
function wav(frames) {
  const samples = Buffer.alloc(frames * 2);
  for (let i = 0; i < samples.length; ++i) samples[i] = (i * 7 + 1) & 0xff;
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + samples.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(16000, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(samples.length, 40);
  return { image: Buffer.concat([head, samples]), samples };
}

const played = (status) => `{"response": true, "status": ${status}}`;
const captured = (status) => `{"response": true, "status": ${status} }`;

// A coloured window on the program's display, announced as the active one.
async function showWindow(target, x, y, width, height, rgb) {
  const child = spawn(process.env.VNT_TEST_WINDOW, [x, y, width, height, rgb].map(String), {
    env: target.env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const id = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(Number(d.toString().trim())));
    child.once('exit', (code) => reject(new Error(`test window ended: ${code}`)));
  });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  return {
    id,
    raise: () => child.stdin.write('\n'),
    close: async () => {
      child.stdin.end();
      await ended;
    },
  };
}

// PNG size from its IHDR, and BMP size and one pixel (x, y from the top).
function pngSize(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.subarray(1, 4).toString(), 'PNG');
  return [b.readUInt32BE(16), b.readUInt32BE(20), b[24], b[25]]; // width, height, bit depth, colour type
}
function bmpPixel(file, x, y) {
  const b = fs.readFileSync(file);
  const width = b.readInt32LE(18);
  const height = b.readInt32LE(22);
  const row = (width * 3 + 3) & ~3;
  const at = b.readUInt32LE(10) + (height - 1 - y) * row + x * 3;
  return { width, height, bits: b.readUInt16LE(28), rgb: (b[at + 2] << 16) | (b[at + 1] << 8) | b[at] };
}

main({
  async soundsIntoTheFileSink() {
    await run('sound', async (target) => {
      const sink = path.join(target.box.root, 'sink.raw');
      target.env.VNT_SOUND_OUTPUT = `file:${sink}`;
      const long = wav(8000); // one second
      const short = wav(400);
      const longFile = path.join(target.box.dirs.work, 'long.wav');
      const shortFile = path.join(target.box.dirs.work, 'short.wav');
      fs.writeFileSync(longFile, long.image);
      fs.writeFileSync(shortFile, short.image);
      const fifo = path.join(target.box.dirs.work, 'fifo.wav');
      require('node:child_process').spawnSync('mkfifo', [fifo]);
      const client = await session(target);
      const play = (name, flags) => client.ask(1, MEDIA, 1, str(name), u32(flags));

      assert.equal(await play(shortFile, 0), played(1));
      assert.deepEqual(fs.readFileSync(sink), short.samples);
      // NOSTOP while a sound plays: 0, and that sound plays on whole.
      assert.equal(await play(`@[DISPLAY]:${longFile}`, SND_ASYNC), played(1));
      assert.equal(await play(shortFile, SND_NOSTOP), played(0));
      await vnt.until('the long sound', () => fs.statSync(sink).size === short.samples.length + long.samples.length);
      await vnt.sleep(200);
      assert.deepEqual(fs.readFileSync(sink), Buffer.concat([short.samples, long.samples]));
      // A missing file, with and without NODEFAULT (no default configured);
      // a FIFO answers at once instead of holding the worker.
      assert.equal(await play(path.join(target.box.dirs.work, 'missing.wav'), 0), played(0));
      assert.equal(await play(path.join(target.box.dirs.work, 'missing.wav'), SND_NODEFAULT), played(0));
      assert.equal(await play(fifo, SND_NODEFAULT), played(0));
      assert.equal(await play(fifo, 0), played(0));
      await client.close();
    }, { kind: 'desktop' });
  },

  async captures() {
    await run('capture', async (target) => {
      const client = await session(target);
      const work = target.box.dirs.work;
      // At the top right, away from the windows the program and its spare
      // instances show in the middle of a desktop without a tray; raised
      // again before each capture, as they may appear at any time.
      const window = await showWindow(target, 965, 0, 315, 300, 'ff0000');
      const raised = async () => {
        window.raise();
        await vnt.sleep(150);
      };
      const desktop = async (file) => {
        await raised();
        return client.ask(1, MEDIA, 2, str(file), u32(24));
      };
      const image = async (alias, browser, file, box) => {
        await raised();
        return client.ask(alias, MEDIA, 3, str(browser), str(file), u32(24), ...(box ? box.map(u16) : []));
      };
      try {
        assert.equal(await desktop(path.join(work, 'screen.png')), captured(1));
        assert.deepEqual(pngSize(path.join(work, 'screen.png')), [1280, 1024, 8, 2]); // 8-bit RGB
        assert.equal(await desktop(path.join(work, 'screen.bmp')), captured(1));
        assert.deepEqual(bmpPixel(path.join(work, 'screen.bmp'), 965, 0), { width: 1280, height: 1024, bits: 24, rgb: 0xff0000 });
        assert.equal(bmpPixel(path.join(work, 'screen.bmp'), 964, 0).rgb === 0xff0000, false);
        assert.equal(await desktop(path.join(work, 'screen.jpg')), captured(0));
        assert.equal(fs.existsSync(path.join(work, 'screen.jpg')), false);

        // Alias 2 starts now: its worker's parent is the active window (and
        // a spare instance starts, whose window shows a little later).
        assert.equal(await client.ask(2, 111, 0, str('utf8')), '{"response": true}');
        await vnt.sleep(1500);
        assert.equal(await image(2, 'Chrome', path.join(work, 'page.bmp')), captured(1));
        assert.deepEqual(bmpPixel(path.join(work, 'page.bmp'), 314, 299), { width: 315, height: 300, bits: 24, rgb: 0xff0000 });
        // Firefox: top + 80, left + 8, then the crop.
        assert.equal(await image(2, 'Firefox', path.join(work, 'crop.bmp'), [10, 0, 300, 200]), captured(1));
        assert.deepEqual(bmpPixel(path.join(work, 'crop.bmp'), 0, 0), { width: 300, height: 200, bits: 24, rgb: 0xff0000 });
        assert.equal(await image(2, 'Chrome', path.join(work, 'outside.png'), [300, 0, 10, 10]), captured(0));
        assert.equal(fs.existsSync(path.join(work, 'outside.png')), false);
      } finally {
        await window.close();
      }
      // After the window has gone, and for an alias started with none: -6.
      assert.equal(await image(2, 'Chrome', path.join(work, 'gone.png')), captured(-6));
      assert.equal(await image(3, 'Chrome', path.join(work, 'none.png')), captured(-6));
      assert.equal(fs.existsSync(path.join(work, 'none.png')), false);
      await client.close();
    }, { kind: 'desktop' });
  },
});
