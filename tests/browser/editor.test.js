// The page in Chromium: every path of an administrator's job, checked on the
// page and in the configuration files afterwards.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test, after } = require('node:test');
const {
  ROOT, BUILD, FIXTURES, withPage, editorState, providerRows, readPackage, snapshot, makeConfig,
  providersConfig, closeBrowser,
} = require('./support');

after(closeBrowser);

const SAMPLE = path.join(ROOT, 'examples', 'config');
const sample = () => makeConfig({ from: SAMPLE });
const PPPOE_ROWS = ['field_pppoe_user', 'field_pppoe_psw_encrypted', 'field_pppoe_sname',
                    'field_pppoe_mtu', 'field_additional_params', 'field_called_number'];
const rowsShown = (shown) => Object.fromEntries(PPPOE_ROWS.map((r) => [r, shown]));
const addButton = 'input[type=button][onclick="add_modem()"]';
const save = (p) => p.submit(() => p.page.click('button[type=submit]'));
// Past the page's own checks, so that the program judges the values.
const submitUnchecked = (p) => p.submit(() => p.page.evaluate(() => document.forms[0].submit()));
const heading = (page) => page.textContent('h2');
const provider = (dir, n) => readPackage(dir, 'usb_modems')[`usb_modem${n}`];
const count = (dir) => readPackage(dir, 'usb_modems').common_settings.modems_count;
const activeName = (dir) => (readPackage(dir, 'network').common_settings || {}).provider_3G;

async function screenshot(page, name) {
  const dir = path.join(BUILD, 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name), fullPage: true });
}

test('the first provider is entered in the editor that is open from the start', async () => {
  const dir = makeConfig({ files: { tulvo: "\nconfig general 'general'\n\toption firmware_name 'R 1'\n\n" } });
  await withPage(dir, async (p) => {
    const { page } = p;
    const e = await editorState(page);
    assert.equal(e.shown, true);
    assert.equal(e.caption, 'Adding of a new provider');
    assert.equal(e.active_provider, true);
    assert.deepEqual(e.rows, rowsShown(true));
    assert.equal(await page.locator(addButton).count(), 0);
    assert.equal(await page.locator('table.data').count(), 0);

    await page.fill('#provider_3G', 'Northwind');
    await page.fill('#pppoe_user', 'nw');
    await page.fill('#pppoe_psw_encrypted', 'pw-1');
    await page.fill('#pppoe_mtu', '1492');
    await page.fill('#called_number', '*99#');
    await page.check('#web_from_usb');
    await save(p);

    assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    assert.deepEqual(await providerRows(page), [{ name: 'Northwind', active: true, text: 'Northwind (active)' }]);
    assert.equal((await editorState(page)).shown, false);
    assert.equal(await page.locator(addButton).isVisible(), true);
  });
  assert.equal(count(dir), '1');
  assert.deepEqual(provider(dir, 0), {
    '.type': 'usb_modem', usb_protocol: 'PPPoE', provider_3G: 'Northwind', pppoe_user: 'nw',
    pppoe_psw_encrypted: 'pw-1', pppoe_mtu: '1492', called_number: '*99#', web_from_usb: '1',
    telnet_from_usb: '0', ftp_from_usb: '0', ssh_from_usb: '0',
  });
  assert.equal(activeName(dir), 'Northwind');
});

test('adding a DHCP provider shows only its rows and stores only its options', async () => {
  const dir = sample();
  await withPage(dir, async (p) => {
    const { page } = p;
    // Leftovers of an edit must not leak into a new provider.
    await page.click('img[onclick="edit_modem(0)"]');
    await page.click(addButton);
    let e = await editorState(page);
    assert.deepEqual(
      [e.shown, e.caption, e.usb_modem_num, e.provider_3G, e.pppoe_user, e.pppoe_mtu, e.called_number,
       e.password, e.active_provider, e.web_from_usb, e.ssh_from_usb, e.usb_protocol],
      [true, 'Adding of a new provider', '', '', '', '', '', '', false, false, false, 'PPPoE']);
    assert.deepEqual(e.rows, rowsShown(true));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'provider_3G');

    await page.selectOption('#usb_protocol', 'DHCP');
    assert.deepEqual((await editorState(page)).rows, rowsShown(false));
    await page.fill('#provider_3G', 'West Net');
    await page.check('#ftp_from_usb');
    await save(p);
    assert.deepEqual((await providerRows(page)).map((r) => r.name),
                     ['Northwind Mobile', 'Southern Data', 'Eastlink 3G', 'West Net']);
  });
  assert.equal(count(dir), '4');
  assert.deepEqual(provider(dir, 3), {
    '.type': 'usb_modem', usb_protocol: 'DHCP', provider_3G: 'West Net', web_from_usb: '0',
    telnet_from_usb: '0', ftp_from_usb: '1', ssh_from_usb: '0',
  });
  assert.equal(activeName(dir), 'Northwind Mobile');
});

test('editing fills the editor from the provider and keeps an untouched password', async () => {
  const dir = sample();
  await withPage(dir, async (p) => {
    const { page } = p;
    await page.click('img[onclick="edit_modem(0)"]');
    const e = await editorState(page);
    assert.deepEqual(e, {
      shown: true, caption: 'Edit settings of provider Northwind Mobile', usb_modem_num: '0',
      usb_protocol: 'PPPoE', password: '******', password_changed: '', rows: rowsShown(true),
      provider_3G: 'Northwind Mobile', pppoe_user: 'northwind', pppoe_sname: '', pppoe_mtu: '1492',
      additional_params: 'noipdefault usepeerdns', called_number: '*99#', active_provider: true,
      web_from_usb: true, telnet_from_usb: false, ftp_from_usb: false, ssh_from_usb: true,
    });
    // Focus readies the field for typing; leaving it empty brings the mask back.
    await page.focus('#pppoe_psw_encrypted');
    assert.equal(await page.inputValue('#pppoe_psw_encrypted'), '');
    await page.focus('#called_number');
    assert.equal(await page.inputValue('#pppoe_psw_encrypted'), '******');
    await page.fill('#called_number', '*99***2#');
    await save(p);
    assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
  });
  assert.equal(count(dir), '3');
  const m = provider(dir, 0);
  assert.equal(m.called_number, '*99***2#');
  assert.equal(m.pppoe_psw_encrypted, 'secret-3g');
  assert.equal(m.pppoe_user, 'northwind');
});

test('the password', async (t) => {
  const cases = [
    { name: 'typed over a stored one replaces it', open: 'img[onclick="edit_modem(0)"]', n: 0,
      type: 'n3w-pass', stored: 'n3w-pass' },
    { name: 'typed for a provider without one is saved', open: 'img[onclick="edit_modem(2)"]', n: 2,
      type: 'first-pw', stored: 'first-pw' },
    { name: 'typed for a new provider is saved', open: addButton, n: 3, type: 'added-pw',
      stored: 'added-pw', fill: { provider_3G: 'Fourth', pppoe_mtu: '1400', called_number: '*99#' } },
    { name: 'typed and erased again keeps the stored one', open: 'img[onclick="edit_modem(0)"]', n: 0,
      type: 'x', erase: true, stored: 'secret-3g' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const dir = sample();
      await withPage(dir, async (p) => {
        const { page } = p;
        await page.click(c.open);
        for (const [id, v] of Object.entries(c.fill || {})) await page.fill(`#${id}`, v);
        await page.click('#pppoe_psw_encrypted');
        await page.keyboard.type(c.type);
        if (c.erase) {
          for (const _ of c.type) await page.keyboard.press('Backspace');
          await page.keyboard.press('Tab');
          const e = await editorState(page);
          assert.deepEqual([e.password, e.password_changed], ['******', '']);
        } else {
          assert.equal(await page.inputValue('#pppoe_psw_encrypted'), c.type);
        }
        await save(p);
        assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
      });
      assert.equal(provider(dir, c.n).pppoe_psw_encrypted, c.stored);
    });
  }
});

test('the PPPoE rows follow the protocol; switching to DHCP keeps the PPPoE settings', async () => {
  const dir = sample();
  await withPage(dir, async (p) => {
    const { page } = p;
    await page.click('img[onclick="edit_modem(1)"]');
    assert.deepEqual((await editorState(page)).rows, rowsShown(false));
    await page.selectOption('#usb_protocol', 'PPPoE');
    assert.deepEqual((await editorState(page)).rows, rowsShown(true));

    // The changed protocol is typed work: opening another provider asks.
    page.once('dialog', (d) => d.accept());
    await page.click('img[onclick="edit_modem(0)"]');
    assert.deepEqual((await editorState(page)).rows, rowsShown(true));
    await page.selectOption('#usb_protocol', 'DHCP');
    assert.deepEqual((await editorState(page)).rows, rowsShown(false));
    await save(p);
  });
  const m = provider(dir, 0);
  assert.deepEqual([m.usb_protocol, m.pppoe_user, m.pppoe_psw_encrypted, m.pppoe_mtu, m.called_number],
                   ['DHCP', 'northwind', 'secret-3g', '1492', '*99#']);
});

test('access boxes and the active provider', async () => {
  const dir = sample();
  await withPage(dir, async (p) => {
    const { page } = p;
    await page.click('img[onclick="edit_modem(2)"]');
    assert.equal((await editorState(page)).active_provider, false);
    await page.check('#active_provider');
    await page.check('#telnet_from_usb');
    await page.uncheck('#web_from_usb');
    await save(p);
    assert.deepEqual((await providerRows(page)).map((r) => r.active), [false, false, true]);
    assert.equal((await providerRows(page))[2].text, 'Eastlink 3G (active)');
    assert.equal(activeName(dir), 'Eastlink 3G');
    const m = provider(dir, 2);
    assert.deepEqual([m.web_from_usb, m.telnet_from_usb, m.ftp_from_usb, m.ssh_from_usb], ['0', '1', '0', '0']);

    // Unticking the active provider leaves none active.
    await page.click('img[onclick="edit_modem(2)"]');
    assert.equal((await editorState(page)).active_provider, true);
    await page.uncheck('#active_provider');
    await save(p);
    assert.deepEqual((await providerRows(page)).map((r) => r.active), [false, false, false]);
  });
  assert.equal(activeName(dir), undefined);
});

test('Close hides the editor and changes nothing', async (t) => {
  await t.test('with providers stored', async () => {
    const dir = sample();
    const before = snapshot(dir);
    await withPage(dir, async ({ page }) => {
      await page.click('img[onclick="edit_modem(0)"]');
      await page.fill('#provider_3G', 'Renamed');
      page.once('dialog', (d) => d.accept());
      await page.click('button:not([type=submit])');
      const e = await editorState(page);
      assert.deepEqual([e.shown, e.usb_modem_num], [false, '']);
      await page.click(addButton);
      assert.deepEqual([(await editorState(page)).provider_3G, (await editorState(page)).caption],
                       ['', 'Adding of a new provider']);
      // Escape closes it too.
      await page.keyboard.press('Escape');
      assert.equal((await editorState(page)).shown, false);
    });
    assert.deepEqual(snapshot(dir), before);
  });
  await t.test('with none stored the editor stays, emptied: it is all the page offers', async () => {
    const dir = makeConfig({});
    await withPage(dir, async ({ page }) => {
      await page.fill('#provider_3G', 'Draft');
      page.once('dialog', (d) => d.accept());
      await page.click('button:not([type=submit])');
      const e = await editorState(page);
      assert.deepEqual([e.shown, e.provider_3G, e.caption], [true, '', 'Adding of a new provider']);
    });
    assert.deepEqual(fs.readdirSync(dir).filter((f) => !f.startsWith('.')), []);
  });
});

test('deleting asks first', async (t) => {
  await t.test('declined, nothing is sent and nothing changes', async () => {
    const dir = sample();
    const before = snapshot(dir);
    await withPage(dir, async ({ page }) => {
      let message = null, posts = 0;
      page.on('request', (r) => { if (r.method() === 'POST') posts++; });
      page.once('dialog', (d) => { message = d.message(); d.dismiss(); });
      await page.click('img[onclick="delete_modem(1)"]');
      await page.waitForTimeout(300);
      assert.equal(message, 'Delete settings of provider Southern Data?');
      assert.equal(posts, 0);
      assert.equal(await page.inputValue('#del'), '');
      assert.equal((await providerRows(page)).length, 3);
    });
    assert.deepEqual(snapshot(dir), before);
  });
  await t.test('accepted, the provider goes and those above move down', async () => {
    const dir = sample();
    await withPage(dir, async (p) => {
      p.page.once('dialog', (d) => d.accept());
      await p.submit(() => p.page.click('img[onclick="delete_modem(1)"]'));
      assert.equal(await heading(p.page), 'USB Modem Configuration: Settings saved');
      assert.deepEqual(await providerRows(p.page), [
        { name: 'Northwind Mobile', active: true, text: 'Northwind Mobile (active)' },
        { name: 'Eastlink 3G', active: false, text: 'Eastlink 3G' }]);
      assert.equal((await editorState(p.page)).shown, false);
    });
    assert.equal(count(dir), '2');
    assert.equal(provider(dir, 1).provider_3G, 'Eastlink 3G');
    assert.equal(provider(dir, 2), undefined);
    assert.equal(activeName(dir), 'Northwind Mobile');
  });
  await t.test('the active provider, no provider is active afterwards', async () => {
    const dir = sample();
    await withPage(dir, async (p) => {
      p.page.once('dialog', (d) => d.accept());
      await p.submit(() => p.page.click('img[onclick="delete_modem(0)"]'));
      assert.deepEqual((await providerRows(p.page)).map((r) => r.active), [false, false]);
    });
    assert.equal(provider(dir, 0).provider_3G, 'Southern Data');
    assert.equal(activeName(dir), undefined);
  });
  await t.test('the last one, the editor opens for a new first provider', async () => {
    const dir = providersConfig([{ usb_protocol: 'DHCP', provider_3G: 'Only' }], 'Only');
    await withPage(dir, async (p) => {
      p.page.once('dialog', (d) => d.accept());
      await p.submit(() => p.page.click('img[onclick="delete_modem(0)"]'));
      const e = await editorState(p.page);
      assert.deepEqual([e.shown, e.caption, e.active_provider], [true, 'Adding of a new provider', true]);
      assert.equal(await p.page.locator('table.data').count(), 0);
    });
    assert.equal(count(dir), '0');
  });
});

test('ten providers are the limit: the add button goes away', async () => {
  const nine = Array.from({ length: 9 }, (_, i) => ({ usb_protocol: 'DHCP', provider_3G: `P${i}` }));
  const dir = providersConfig(nine, 'P0');
  await withPage(dir, async (p) => {
    const { page } = p;
    assert.equal(await page.locator(addButton).isVisible(), true);
    await page.click(addButton);
    await page.selectOption('#usb_protocol', 'DHCP');
    await page.fill('#provider_3G', 'P9');
    await save(p);
    assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    assert.equal((await providerRows(page)).length, 10);
    assert.equal(await page.locator(addButton).count(), 0);
    // Editing still works at the limit.
    await page.click('img[onclick="edit_modem(9)"]');
    assert.equal((await editorState(page)).provider_3G, 'P9');
  });
  assert.equal(count(dir), '10');
  assert.equal(provider(dir, 9).provider_3G, 'P9');
});

// Tabs until the element matching `selector` has the focus.
async function tabTo(page, selector) {
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement.matches(s), selector)) return;
  }
  assert.fail(`Tab never reached ${selector}`);
}

test('keyboard only: edit and delete', async () => {
  const dir = sample();
  await withPage(dir, async (p) => {
    const { page } = p;
    const edit = await page.$eval('img[onclick="edit_modem(1)"]', (el) =>
      [el.tabIndex, el.getAttribute('role'), el.getAttribute('aria-label')]);
    assert.deepEqual(edit, [0, 'button', 'edit: Southern Data']);
    // The access boxes are told apart by their column heads.
    for (const service of ['Web', 'Telnet', 'FTP', 'SSH'])
      assert.equal(await page.getByRole('checkbox', { name: `Access configuration ${service}`, exact: true, includeHidden: true }).count(), 1, service);

    await tabTo(page, 'img[onclick="edit_modem(1)"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'provider_3G');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Southern Data 2');
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    assert.equal(provider(dir, 1).provider_3G, 'Southern Data 2');

    let asked = null;
    page.once('dialog', (d) => { asked = d.message(); d.accept(); });
    await tabTo(page, 'img[onclick="delete_modem(0)"]');
    await Promise.all([page.waitForNavigation(), page.keyboard.press(' ')]);
    assert.equal(asked, 'Delete settings of provider Northwind Mobile?\n' +
                 'This is the active provider: afterwards no provider is active.');
    assert.deepEqual((await providerRows(page)).map((r) => r.name), ['Southern Data 2', 'Eastlink 3G']);
  });
  assert.equal(count(dir), '2');
  assert.equal(provider(dir, 0).provider_3G, 'Southern Data 2');
});

test('a save the program refuses shows the messages with the editor open on the submitted values', async (t) => {
  await t.test('with a typed password, which the corrected save then stores', async () => {
    const dir = sample();
    const before = snapshot(dir);
    await withPage(dir, async (p) => {
      const { page } = p;
      await page.click('img[onclick="edit_modem(0)"]');
      await page.fill('#pppoe_mtu', '9000');
      await page.fill('#pppoe_sname', 'a b');
      await page.click('#pppoe_psw_encrypted');
      await page.keyboard.type('typed-pw');
      await submitUnchecked(p);

      assert.equal(await heading(page), 'USB Modem Configuration: Settings not saved');
      const warning = await page.textContent('h3.warning');
      assert.match(warning, /Service-Name: Invalid spaces/);
      assert.match(warning, /MTU: .*68.*1500/);
      const e = await editorState(page);
      assert.deepEqual(
        [e.shown, e.caption, e.usb_modem_num, e.pppoe_mtu, e.pppoe_sname, e.password, e.password_changed,
         e.called_number, e.active_provider, e.ssh_from_usb],
        [true, 'Edit settings of provider Northwind Mobile', '0', '9000', 'a b', 'typed-pw', '1',
         '*99#', true, true]);
      assert.deepEqual(e.rows, rowsShown(true));
      assert.deepEqual(snapshot(dir), before);
      await screenshot(page, 'failed-save.png');

      await page.fill('#pppoe_mtu', '1400');
      await page.fill('#pppoe_sname', 'ab');
      await save(p);
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    });
    const m = provider(dir, 0);
    assert.deepEqual([m.pppoe_psw_encrypted, m.pppoe_mtu, m.pppoe_sname], ['typed-pw', '1400', 'ab']);
  });

  await t.test('with the password untouched, the mask comes back and the password is kept', async () => {
    const dir = sample();
    await withPage(dir, async (p) => {
      const { page } = p;
      await page.click('img[onclick="edit_modem(0)"]');
      await page.fill('#pppoe_mtu', '67');
      await submitUnchecked(p);
      let e = await editorState(page);
      assert.deepEqual([e.shown, e.password, e.password_changed], [true, '******', '']);
      await page.focus('#pppoe_psw_encrypted');
      assert.equal(await page.inputValue('#pppoe_psw_encrypted'), '');
      await page.fill('#pppoe_mtu', '68');
      e = await editorState(page);
      assert.deepEqual([e.password, e.password_changed], ['******', '']);
      await save(p);
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    });
    assert.deepEqual([provider(dir, 0).pppoe_psw_encrypted, provider(dir, 0).pppoe_mtu], ['secret-3g', '68']);
  });

  await t.test('a new DHCP provider under a taken name stays new', async () => {
    const dir = sample();
    await withPage(dir, async (p) => {
      const { page } = p;
      await page.click(addButton);
      await page.selectOption('#usb_protocol', 'DHCP');
      await page.fill('#provider_3G', 'Eastlink 3G');
      await submitUnchecked(p);
      assert.match(await page.textContent('h3.warning'), /Provider: This name already exists/);
      const e = await editorState(page);
      assert.deepEqual([e.shown, e.usb_modem_num, e.usb_protocol, e.provider_3G],
                       [true, '', 'DHCP', 'Eastlink 3G']);
      assert.deepEqual(e.rows, rowsShown(false));
      await page.fill('#provider_3G', 'Eastlink 4G');
      await save(p);
    });
    assert.equal(count(dir), '4');
    assert.equal(provider(dir, 2).provider_3G, 'Eastlink 3G');
    assert.equal(provider(dir, 3).provider_3G, 'Eastlink 4G');
  });
});

test('names and values with markup, quotes and backslashes go through the editor unchanged', async () => {
  const dir = makeConfig({ from: path.join(FIXTURES, 'two_markup') });
  const before = readPackage(dir, 'usb_modems');
  const name = 'Fish & Chips <"Tel\'co">';
  await withPage(dir, async (p) => {
    const { page } = p;
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
    assert.deepEqual(await providerRows(page), [
      { name: 'Plain Data', active: false, text: 'Plain Data' },
      { name, active: true, text: `${name} (active)` }]);
    await page.click('img[onclick="edit_modem(1)"]');
    const e = await editorState(page);
    assert.deepEqual([e.caption, e.provider_3G, e.pppoe_user, e.additional_params, e.active_provider],
                     [`Edit settings of provider ${name}`, name, 'dom\\user', before.usb_modem1.additional_params, true]);
    await page.click('img[onclick="delete_modem(1)"]');
    assert.deepEqual(dialogs, [`Delete settings of provider ${name}?\n` +
                               'This is the active provider: afterwards no provider is active.']);
    await save(p);
    assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    assert.deepEqual(dialogs.length, 1);
  });
  assert.deepEqual(readPackage(dir, 'usb_modems'), before);
  assert.equal(activeName(dir), name);
});

test('three providers: the page, its files and a screenshot', async () => {
  await withPage(sample(), async ({ page }, server) => {
    assert.equal(await page.title(), 'USB Modem Configuration - Tulvo Router 1.2.1 Administrative Console');
    assert.deepEqual(await providerRows(page), [
      { name: 'Northwind Mobile', active: true, text: 'Northwind Mobile (active)' },
      { name: 'Southern Data', active: false, text: 'Southern Data' },
      { name: 'Eastlink 3G', active: false, text: 'Eastlink 3G' }]);
    // The icons decode and the stylesheets apply.
    const sizes = await page.$$eval('img.action', (imgs) => imgs.map((i) => `${i.naturalWidth}x${i.naturalHeight}`));
    assert.deepEqual([...new Set(sizes)], ['16x16']);
    assert.notEqual(await page.$eval('#header', (h) => getComputedStyle(h).backgroundColor), 'rgba(0, 0, 0, 0)');
    const types = {
      'tulvo.js?ver=1.2.1': 'text/javascript', 'js/network-usb-modems.js': 'text/javascript',
      'themes/active/tulvo.css': 'text/css', 'themes/active/network-usb-modems.css': 'text/css',
      'themes/active/ie_lt7.css': 'text/css', 'images/edit.gif': 'image/gif', 'images/x.gif': 'image/gif',
      'favicon.ico': 'image/x-icon',
    };
    for (const [file, type] of Object.entries(types)) {
      const r = await page.request.get(server.url + file);
      assert.equal(r.status(), 200, file);
      assert.equal(r.headers()['content-type'].split(';')[0], type, file);
    }
    await screenshot(page, 'three-providers.png');
    await page.click('img[onclick="edit_modem(0)"]');
    await screenshot(page, 'edit-provider.png');
  });
});

test('the German catalog translates the page, its captions and messages', async () => {
  await withPage(sample(), async (p) => {
    const { page } = p;
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
    assert.equal(await heading(page), 'USB-Modem-Konfiguration');
    assert.equal(await page.inputValue(addButton), 'Neuen Anbieter hinzufügen');
    assert.equal(await page.getAttribute('img[onclick="edit_modem(0)"]', 'aria-label'), 'bearbeiten: Northwind Mobile');
    assert.equal((await providerRows(page))[0].text, 'Northwind Mobile (aktiv)');
    await page.click(addButton);
    assert.equal((await editorState(page)).caption, 'Neuen Anbieter anlegen');
    await page.click('img[onclick="edit_modem(0)"]');
    assert.equal((await editorState(page)).caption, 'Einstellungen bearbeiten: Anbieter Northwind Mobile');
    let asked = null;
    page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
    await page.click('img[onclick="delete_modem(2)"]');
    assert.equal(asked, 'Einstellungen löschen: Anbieter Eastlink 3G?');

    await page.fill('#pppoe_mtu', '1501');
    await submitUnchecked(p);
    assert.equal(await heading(page), 'USB-Modem-Konfiguration: Einstellungen nicht gespeichert');
    assert.match(await page.textContent('h3.warning'), /MTU: muss eine ganze Zahl sein, von 68 bis 1500/);
    await screenshot(page, 'failed-save-de.png');
  }, { lang: 'de' });
});
