// Every change lands on the provider the page showed: reloads and Back send
// nothing again, a tab left open cannot hit the provider that moved into
// its numbers, and a second tap while the router answers sends nothing.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { test, after } = require('node:test');
const {
  ROOT, withPage, startServer, openPage, editorState, providerRows, readPackage, snapshot, makeConfig,
  closeBrowser,
} = require('./support');

after(closeBrowser);

const sample = () => makeConfig({ from: path.join(ROOT, 'examples', 'config') });
const names = (dir) => {
  const pkg = readPackage(dir, 'usb_modems');
  return Array.from({ length: Number(pkg.common_settings.modems_count) },
                    (_, i) => pkg[`usb_modem${i}`].provider_3G);
};
const heading = (page) => page.textContent('h2');
const STALE = 'Provider list: has changed since this page was loaded, so nothing was changed';

// Counts the page's POST requests; with `delay` each is held that long
// before it goes on to the server, as on a slow router.
async function countPosts(page, delay = 0) {
  const posts = [];
  await page.route('**/*', async (route) => {
    if (route.request().method() === 'POST') {
      posts.push(route.request().postData());
      if (delay) await new Promise((r) => setTimeout(r, delay));
    }
    await route.continue().catch(() => {}); // the browser may have given it up
  });
  return posts;
}

test('after a delete, reload and Back show the list again and delete nothing more', async () => {
  const dir = sample();
  await withPage(dir, async (p) => {
    const { page } = p;
    const posts = await countPosts(page);
    page.on('dialog', (d) => d.accept());
    await p.submit(() => page.click('img[onclick="delete_modem(0)"]'));
    assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    await page.reload();
    assert.equal(await heading(page), 'USB Modem Configuration');
    assert.deepEqual((await providerRows(page)).map((r) => r.name), ['Southern Data', 'Eastlink 3G']);
    await page.goBack();
    assert.deepEqual((await providerRows(page)).map((r) => r.name), ['Southern Data', 'Eastlink 3G']);
    await page.goForward();
    assert.equal(await heading(page), 'USB Modem Configuration');
    assert.equal(posts.length, 1, 'one request changed something');
  });
  assert.deepEqual(names(dir), ['Southern Data', 'Eastlink 3G']);
});

test('a tab left open changes nothing once the list moved, and says so', async () => {
  const dir = sample();
  const server = await startServer({ configDir: dir });
  try {
    // Both stale tabs list Northwind (0), Southern (1), Eastlink (2).
    const stale = [await openPage(server), await openPage(server)];
    for (const s of stale) await s.goto();
    const other = await openPage(server);
    await other.goto();
    other.page.once('dialog', (d) => d.accept());
    await other.submit(() => other.page.click('img[onclick="delete_modem(0)"]'));
    await other.finish();
    const moved = snapshot(dir);
    assert.deepEqual(names(dir), ['Southern Data', 'Eastlink 3G']);

    const del = stale[0];
    del.page.once('dialog', (d) => d.accept());
    await del.submit(() => del.page.click('img[onclick="delete_modem(1)"]'));
    assert.equal(await heading(del.page), 'USB Modem Configuration: Settings not saved');
    assert.equal(await del.page.textContent('h3.warning'), STALE);
    assert.deepEqual((await providerRows(del.page)).map((r) => r.name), ['Southern Data', 'Eastlink 3G']);
    assert.equal((await editorState(del.page)).shown, false, 'no editor after a refused delete');
    assert.deepEqual(snapshot(dir), moved);
    await del.finish();

    const edit = stale[1];
    const { page } = edit;
    await page.click('img[onclick="edit_modem(1)"]');
    await page.fill('#provider_3G', 'Southern Data 2');
    await page.check('#telnet_from_usb');
    await edit.submit(() => page.click('button[type=submit]'));
    assert.equal(await heading(page), 'USB Modem Configuration: Settings not saved');
    assert.equal(await page.textContent('h3.warning'), STALE);
    assert.deepEqual(snapshot(dir), moved);
    // Reopened on the provider that was meant, now number 0.
    const e = await editorState(page);
    assert.deepEqual([e.shown, e.usb_modem_num, e.provider_3G, e.usb_protocol, e.telnet_from_usb],
                     [true, '0', 'Southern Data 2', 'DHCP', true]);
    await edit.submit(() => page.click('button[type=submit]'));
    assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    await edit.finish();
  } finally {
    await server.stop();
  }
  assert.deepEqual(names(dir), ['Southern Data 2', 'Eastlink 3G']);
  const pkg = readPackage(dir, 'usb_modems');
  assert.equal(pkg.usb_modem0.telnet_from_usb, '1');
  assert.deepEqual([pkg.usb_modem1.pppoe_user, pkg.usb_modem1.telnet_from_usb], ['guest', '0']);
});

test('while the router answers, a second tap sends nothing', async (t) => {
  await t.test('a double tap on a delete icon deletes one provider', async () => {
    const dir = sample();
    await withPage(dir, async (p) => {
      const { page } = p;
      const posts = await countPosts(page, 800);
      let asked = 0;
      page.on('dialog', (d) => { asked++; d.accept(); });
      await p.submit(() => page.dblclick('img[onclick="delete_modem(0)"]'));
      assert.equal(asked, 1);
      assert.equal(posts.length, 1);
      assert.match(posts[0], /(^|&)del=0(&|$)/);
      assert.match(posts[0], /(^|&)shown_provider=Northwind\+Mobile(&|$)/);
    });
    assert.deepEqual(names(dir), ['Southern Data', 'Eastlink 3G']);
  });

  await t.test('a double click on Save adds one provider, and says it saved', async () => {
    const dir = sample();
    await withPage(dir, async (p) => {
      const { page } = p;
      const posts = await countPosts(page, 800);
      await page.click('input[type=button][onclick="add_modem()"]');
      await page.selectOption('#usb_protocol', 'DHCP');
      await page.fill('#provider_3G', 'West Net');
      await p.submit(() => page.dblclick('button[type=submit]'));
      assert.equal(posts.length, 1);
      assert.doesNotMatch(posts[0], /shown_provider/, 'an add names no provider');
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    });
    assert.deepEqual(names(dir), ['Northwind Mobile', 'Southern Data', 'Eastlink 3G', 'West Net']);
  });

  await t.test('the controls say they are busy, and work again once loading stops', async () => {
    const dir = sample();
    const server = await startServer({ configDir: dir });
    try {
      const { page, context, goto } = await openPage(server);
      await goto();
      const posts = await countPosts(page, 4000);
      // While its next page is on the way the browser takes no input and
      // answers no evaluation reliably: the page itself tries the other
      // submits and reports.
      const reports = [];
      await page.exposeBinding('report', (_, r) => { reports.push(r); });
      await page.evaluate(() => {
        const busy = () => ({
          form: document.forms[0].getAttribute('aria-busy'),
          marked: [...document.querySelectorAll('button, input[type=button], img[onclick^="delete_modem"]')]
            .map((el) => el.getAttribute('aria-disabled')),
          disabled: document.querySelectorAll(':disabled').length,
        });
        document.forms[0].addEventListener('submit', () => setTimeout(() => {
          const during = busy();
          document.forms[0].requestSubmit(document.querySelector('button[type=submit]'));
          document.forms[0].requestSubmit();
          delete_modem(0);
          add_modem();
          cancel();
          during.name = document.getElementById('provider_3G').value;
          window.report(during);
          // The browser's Stop: the page stays, and so may be used again.
          setTimeout(() => {
            navigation.addEventListener('navigateerror', () => setTimeout(() => window.report(busy())));
            window.stop();
          }, 300);
        }), { once: true });
      });
      page.on('dialog', (d) => d.accept());
      await page.click('img[onclick="edit_modem(2)"]');
      await page.fill('#pppoe_mtu', '1400');
      await page.press('#pppoe_mtu', 'Enter', { noWaitAfter: true });
      while (reports.length < 2) await new Promise((r) => setTimeout(r, 20));
      assert.deepEqual(reports, [
        { form: 'true', marked: Array(6).fill('true'), disabled: 0, name: 'Eastlink 3G' },
        { form: null, marked: Array(6).fill(null), disabled: 0 }]);
      assert.equal(posts.length, 1);
      await page.unroute('**/*');
      await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
      await context.close();
    } finally {
      await server.stop();
    }
    assert.equal(readPackage(dir, 'usb_modems').usb_modem2.pppoe_mtu, '1400');
  });
});
