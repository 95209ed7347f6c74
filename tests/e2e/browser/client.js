// The program as a real browser meets it: headless Chromium loads a page from
// a loopback origin, and the page's own script does the token exchange with
// WebCrypto AES-CTR and sends a request, as the browser client does. The
// Node `ws` tests stay for exact bytes; this one proves the handshake, the
// framing and the cipher against a browser's own implementations.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const vnt = require('../lib/vnt');
const { run, main } = require('../lib/target');

const CHROMIUM = process.env.VNT_CHROMIUM || '/usr/bin/chromium';

// The client page, served from its own loopback origin.
async function servePage() {
  const page = fs.readFileSync(path.join(__dirname, 'client.html'));
  const server = http.createServer((req, res) => {
    res.writeHead(req.url === '/' ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(req.url === '/' ? page : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

async function launchBrowser() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vnt-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

main({
  async exchangeAndRequestFromChromium() {
    await run('browser', async (target) => {
      target.start();
      const port = await vnt.waitForListening(target.range);
      const server = await servePage();
      const browser = await launchBrowser();
      try {
        const page = await browser.context.newPage();
        await page.goto(`http://127.0.0.1:${server.address().port}/`);
        const steps = await page.evaluate(([p, key]) => window.runClient(p, key), [port, vnt.TOKEN_KEY]);
        assert.deepEqual(steps, {
          platform: 'WIN',
          sessionForm: true,
          ok: 'OK',
          alias: 7,
          handle: 42,
          reply: '{"response": {"retCode": 3}}',
        });
      } finally {
        await browser.close();
        server.close();
      }
    });
  },
});
