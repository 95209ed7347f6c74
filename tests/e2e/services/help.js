// The help service end to end: a recording stand-in for the viewer on the
// program's PATH shows the argument array the program starts it with.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');
const { openSession, text } = require('./session');

const { u16, u32, str } = vnt;

main({
  async viewerArguments() {
    await run('help', async (target) => {
      const bin = path.join(target.box.root, 'bin');
      const record = path.join(target.box.root, 'argv.json');
      fs.mkdirSync(bin);
      fs.writeFileSync(path.join(bin, 'xchm'),
        `#!${process.execPath}\nrequire('fs').writeFileSync(${JSON.stringify(record)}, JSON.stringify(process.argv.slice(2)));\n`,
        { mode: 0o755 });
      target.env.PATH = `${bin}:${target.env.PATH}`;
      const client = await openSession(target);

      const show = async (file, command, data) => {
        const params = [str(file)];
        if (command !== undefined) params.push(u16(command));
        if (data !== undefined) params.push(u32(data));
        const reply = text(await client.request(10, 1, params));
        if (reply !== '{"response": true}') return reply;
        const argv = await vnt.until('the viewer', () => fs.existsSync(record) && fs.readFileSync(record, 'utf8'));
        fs.rmSync(record);
        return JSON.parse(argv);
      };

      assert.deepEqual(await show('C:\\help\\manual.chm', 1, 1001), ['--contextid=1001', '/help/manual.chm']);
      assert.deepEqual(await show('/help/manual.chm', 0, 1001), ['/help/manual.chm']);
      assert.deepEqual(await show('/help/a "quoted" name.chm', 0), ['/help/a "quoted" name.chm']);
      const desktop = path.join(target.env.HOME, 'Desktop');
      assert.deepEqual(await show('<DESKTOP>\\manual.chm', 1), ['--contextid=0', `${desktop}/manual.chm`]);
      // A request without the help command.
      assert.equal(await show('/help/manual.chm'), '{"response": false}');
      await client.close();
    });
  },
});
