// Other sites against the page in Chromium: a hostile page on another local
// port posts forms to it, loads it as an image and frames it; a hostile name
// that resolves to it asks for it directly. None of them changes a file, and
// the page's own paths keep working under its security headers.
'use strict';

const assert = require('node:assert/strict');
const http = require('node:http');
const path = require('node:path');
const { test, after } = require('node:test');
const {
  ROOT, browser, closeBrowser, makeConfig, openPage, providerRows, readPackage, snapshot,
  startServer,
} = require('./support');

after(closeBrowser);

// Serves `pages` ({path: html}) on a free port of 127.0.0.1.
function hostileServer(pages) {
  const srv = http.createServer((req, res) => {
    const html = pages[req.url];
    res.writeHead(html ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html || '');
  });
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve(srv)));
}

const escape = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
const autoSubmit = (action, fields) => '<!DOCTYPE html><form method="post" action="' + action + '">' +
  Object.entries(fields).map(([k, v]) => `<input name="${k}" value="${escape(v)}">`).join('') +
  '</form><script>document.forms[0].submit()</script>';

const heading = (page) => page.textContent('h2');
// The program's line for each refused request.
const REFUSALS = /^webform: request refused: Sec-Fetch-Site is (same-site|cross-site), not this page$/;

// Records every violation of the page's Content-Security-Policy.
function recordViolations(context) {
  return context.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation',
                              (e) => window.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
}

test('a hostile page changes nothing; the page itself still adds, edits and deletes', async (t) => {
  const dir = makeConfig({ from: path.join(ROOT, 'examples', 'config') });
  const server = await startServer({ configDir: dir });
  const target = server.url;
  const pages = {
    '/add': autoSubmit(target, { sbm: '1', usb_modem_num: '', provider_3G: 'Hostile',
                                 usb_protocol: 'DHCP', active_provider: '1', web_from_usb: '1' }),
    '/delete': autoSubmit(target, { sbm: '1', del: '0' }),
    '/image': `<!DOCTYPE html><img src="${target}?del=0" alt="">`,
    '/frame': `<!DOCTYPE html><iframe src="${target}" title="page"></iframe>`,
  };
  const hostile = await hostileServer(pages);
  const hostilePort = hostile.address().port;
  const context = await (await browser()).newContext();
  const before = snapshot(dir);
  try {
    // Another port of the same address is same-site; another name is cross-site.
    for (const origin of [`http://127.0.0.1:${hostilePort}`, `http://hostile.test:${hostilePort}`]) {
      await t.test(`from ${origin}: forms posted to the page are refused`, async () => {
        for (const form of ['/add', '/delete']) {
          const page = await context.newPage();
          await Promise.all([page.waitForURL(target), page.goto(origin + form)]);
          assert.equal(await heading(page), 'USB Modem Configuration: Settings not saved', form);
          assert.match(await page.textContent('body'),
                       /Request: did not come from this page and was refused/, form);
          assert.deepEqual(snapshot(dir), before, form);
          await page.close();
        }
      });

      await t.test(`from ${origin}: an image of ?del=0 deletes nothing`, async () => {
        const page = await context.newPage();
        const asked = [];
        page.on('request', (r) => asked.push(r.url()));
        // The load event waits for the image, which fails: it is a page.
        await page.goto(origin + '/image');
        assert.ok(asked.includes(`${target}?del=0`), 'the image was not requested');
        assert.deepEqual(snapshot(dir), before);
        await page.close();
      });

      await t.test(`from ${origin}: the page does not show in a frame`, async () => {
        const page = await context.newPage();
        const messages = [];
        page.on('console', (m) => messages.push(m.text()));
        const framed = page.waitForEvent('response', (r) => r.url() === target);
        await page.goto(origin + '/frame');
        await framed;
        await page.waitForLoadState('load');
        const frame = page.frames().find((f) => f !== page.mainFrame());
        assert.ok(frame, 'no frame');
        // A blocked frame holds Chromium's error page, not ours.
        assert.equal(await frame.locator('h2').count(), 0, 'the page rendered inside the frame');
        assert.ok(messages.some((m) => /frame-ancestors 'none'/.test(m)),
                  `no frame-ancestors refusal in: ${messages.join(' | ')}`);
        await page.close();
      });
    }

    await t.test('a hostile name that resolves to the server is refused', async () => {
      const page = await context.newPage();
      const r = await page.goto(`http://rebind.test:${server.port}/`);
      assert.equal(r.status(), 403);
      assert.equal(await page.locator('form').count(), 0);
      assert.deepEqual(snapshot(dir), before);
      await page.close();
    });

    await t.test('the page\'s own add, edit and delete work under its policy', async () => {
      const p = await openPage(server);
      await recordViolations(p.context);
      const { page } = p;
      await p.goto();
      const policy = (await page.request.head(server.url)).headers()['content-security-policy'];
      assert.match(policy, /frame-ancestors 'none'/);

      await page.click('input[type=button][onclick="add_modem()"]');
      await page.fill('#provider_3G', 'Own');
      await page.selectOption('#usb_protocol', 'DHCP');
      await p.submit(() => page.click('button[type=submit]'));
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
      assert.equal(readPackage(dir, 'usb_modems').usb_modem3.provider_3G, 'Own');

      // The password field's handlers are inline attributes.
      await page.click('img[onclick="edit_modem(0)"]');
      await page.click('#pppoe_psw_encrypted');
      await page.keyboard.type('new-pw');
      assert.notEqual(await page.inputValue('#pppoe_psw_encrypted_changed'), '');
      await p.submit(() => page.click('button[type=submit]'));
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
      assert.equal(readPackage(dir, 'usb_modems').usb_modem0.pppoe_psw_encrypted, 'new-pw');

      page.once('dialog', (d) => d.accept());
      await p.submit(() => page.click('img[onclick="delete_modem(3)"]'));
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
      assert.deepEqual((await providerRows(page)).map((r) => r.name),
                       ['Northwind Mobile', 'Southern Data', 'Eastlink 3G']);
      assert.deepEqual(await page.evaluate(() => window.violations), []);
      await p.finish(REFUSALS);
      // Each form and image above reached the program, once.
      const refused = server.stderr().split('\n').filter((l) => REFUSALS.test(l));
      assert.deepEqual(refused.map((l) => REFUSALS.exec(l)[1]).sort(),
                       ['cross-site', 'cross-site', 'cross-site', 'same-site', 'same-site', 'same-site']);
    });
  } finally {
    await context.close();
    hostile.close();
    await server.stop();
  }
});
