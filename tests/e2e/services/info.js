// Configuration values and the information service as the browser client
// uses them, against VntDesktop under a private Xvfb and a private cupsd.
'use strict';

const assert = require('node:assert/strict');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');

const { frame, str, u16, u32 } = vnt;
const { u8, largeStr, startCups, session } = require('./session');

const INFO = 111;
const CFG = 113;
const measure = (face, points, { device = 0, fixed = 0, slot = 1 } = {}) => [
  u32(slot), u8(device), str(face), u32(points), u8(0), u8(0), u8(0), u8(0), u8(fixed), u32(0), u16(1), u16(0),
];
const textSize = (face, points, baseX, baseY, text) => [
  u32(1), str(face), u32(points), u8(0), u8(0), u8(0), u8(0), u8(0), u16(1), u16(0), u16(baseX), u16(baseY), str(text),
];
const data = (text) => {
  const reply = JSON.parse(text);
  assert.equal(reply.response, true);
  return reply.data;
};

main({
  async configurationAndInformation() {
    await run('info', async (target) => {
      const stopCups = startCups(target);
      try {
        const client = await session(target);

        // ENCODING answers true whatever the text.
        assert.equal(await client.ask(1, INFO, 0, str('utf8')), '{"response": true}');
        assert.equal(await client.ask(1, INFO, 0, str('latin1')), '{"response": true}');

        // GET FONTS: each face once, in code-unit order, fixed faces marked.
        const fonts = JSON.parse(await client.ask(1, INFO, 2)).fonts;
        const names = fonts.map((f) => f.text);
        assert.ok(names.includes('Liberation Mono') && names.includes('Courier New') && names.includes('Arial'));
        for (const f of fonts) assert.equal(f.value, f.text);
        const byName = Object.fromEntries(fonts.map((f) => [f.text, f.fixed]));
        assert.equal(byName['Liberation Mono'], true);
        assert.equal(byName['Courier New'], true);
        assert.equal(byName['Liberation Sans'], false);
        const ascii = names.filter((n) => /^[\x20-\x7e]+$/.test(n) && !n.includes('?')); // others became '?' on the wire
        assert.deepEqual(ascii, [...ascii].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));

        // MISURE_FONT on the screen (96 dpi) and on the default printer (600 dpi).
        const pinned = {
          'screen Liberation Mono 10': '{"charset":1,"family":1,"fixed":true,"fullHeight":15,"height":15,"maxWidth":8,"widewidth":8,"width":8}',
          'screen Liberation Mono 12': '{"charset":1,"family":1,"fixed":true,"fullHeight":18,"height":18,"maxWidth":10,"widewidth":10,"width":10}',
          'screen Liberation Sans 10': '{"charset":1,"family":3,"fixed":false,"fullHeight":15,"height":15,"maxWidth":17,"widewidth":12,"width":9}',
          'screen Liberation Sans 12': '{"charset":1,"family":3,"fixed":false,"fullHeight":18,"height":17,"maxWidth":21,"widewidth":15,"width":10}',
          'printer Liberation Mono 10': '{"charset":1,"family":1,"fixed":true,"fullHeight":94,"height":94,"maxWidth":50,"widewidth":50,"width":50}',
          'printer Liberation Mono 12': '{"charset":1,"family":1,"fixed":true,"fullHeight":113,"height":113,"maxWidth":60,"widewidth":60,"width":60}',
          'printer Liberation Sans 10': '{"charset":1,"family":3,"fixed":false,"fullHeight":96,"height":93,"maxWidth":111,"widewidth":79,"width":49}',
          'printer Liberation Sans 12': '{"charset":1,"family":3,"fixed":false,"fullHeight":115,"height":112,"maxWidth":134,"widewidth":96,"width":59}',
        };
        const measured = {};
        let slot = 1;
        for (const device of [0, 1]) {
          for (const face of ['Liberation Mono', 'Liberation Sans']) {
            for (const points of [10, 12]) {
              const fixed = face.endsWith('Mono') ? 1 : 0;
              const text = await client.ask(1, INFO, 3, ...measure(face, points, { device, fixed, slot: slot++ }));
              measured[`${device ? 'printer' : 'screen'} ${face} ${points}`] = JSON.stringify(data(text));
            }
          }
        }
        assert.deepEqual(measured, pinned);

        // FONT_SIZE_ADJUST through request 113 widens a proportional font's
        // cell and leaves a fixed one alone.
        const sans = data(await client.ask(1, INFO, 3, ...measure('Liberation Sans', 12)));
        const mono = data(await client.ask(1, INFO, 3, ...measure('Liberation Mono', 12, { fixed: 1 })));
        assert.equal(await client.ask(1, CFG, 2, str('font_size_adjust'), u16(2)), '{"response": true}');
        const sans2 = data(await client.ask(1, INFO, 3, ...measure('Liberation Sans', 12)));
        const mono2 = data(await client.ask(1, INFO, 3, ...measure('Liberation Mono', 12, { fixed: 1 })));
        assert.equal(sans2.width, Math.min(sans.width + 2, sans.maxWidth));
        assert.notEqual(sans2.width, sans.width);
        assert.deepEqual(mono2, mono);
        // INIT cannot change it back; the single value can.
        const init = JSON.stringify({ 0: { name: 'FONT_SIZE_ADJUST', type: 'short', value: 0 } });
        assert.equal(await client.ask(1, CFG, 10, largeStr(init)), '{"response": true}');
        assert.equal(data(await client.ask(1, INFO, 3, ...measure('Liberation Sans', 12))).width, sans2.width);
        assert.equal(await client.ask(1, CFG, 2, str('FONT_SIZE_ADJUST'), u16(0)), '{"response": true}');

        // FONT_GET_TEXTSIZE: ten cells of a fixed font; zero bases give 0.
        const size = data(await client.ask(1, INFO, 4, ...textSize('Liberation Mono', 10, 0, 0, 'ABCDEFGHIJ')));
        assert.deepEqual(size, { base_x: 80, base_y: 15, cell_x: 0, cell_y: 0, size_x: 1000, size_y: 100 });
        const half = data(await client.ask(1, INFO, 4, ...textSize('Liberation Mono', 10, 0, 10, 'ABCDEFGHIJ')));
        assert.deepEqual([half.cell_x, half.cell_y], [0, 150]);

        // SET|ALIAS answers true; a method outside the table gets no reply.
        assert.equal(await client.ask(1, CFG, 20, largeStr('ALIAS'), str('Firefox')), '{"response": true}');
        client.send(frame({ alias: 1, handle: 900, request: INFO, method: 5 }));
        assert.equal(await client.next(500), null);

        // CLOSE: no reply; the alias's next request is served by a new worker.
        client.send(frame({ alias: 1, handle: 901, request: INFO, method: 1 }));
        assert.equal(await client.next(800), null);
        assert.equal(await client.ask(1, INFO, 0, str('utf8')), '{"response": true}');
        await client.close();
      } finally {
        stopCups();
      }
    }, { kind: 'desktop' });
  },
});
