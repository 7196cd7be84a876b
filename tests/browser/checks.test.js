// The editor before and after Save: the page's checks with the program's
// rules and messages, the program's refusals at their fields, typed work
// that is not lost without asking, labels, focus, the password's mask and
// the script's texts from the catalogs.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test, after } = require('node:test');
const {
  ROOT, BUILD, withPage, startServer, openPage, editorState, readPackage, snapshot, makeConfig,
  providersConfig, poEntries, runProgram, closeBrowser, contrast,
} = require('./support');

after(closeBrowser);

const SAMPLE = path.join(ROOT, 'examples', 'config');
const sample = () => makeConfig({ from: SAMPLE });
const SCRIPT = path.join(ROOT, 'www', 'js', 'network-usb-modems.js');
const PO_DIR = path.join(ROOT, 'server', 'po');
const addButton = 'input[type=button][onclick="add_modem()"]';
const heading = (page) => page.textContent('h2');
const submitUnchecked = (p) => p.submit(() => p.page.evaluate(() => document.forms[0].submit()));

// Every POST the page sends.
function posts(page) {
  const sent = [];
  page.on('request', (r) => { if (r.method() === 'POST') sent.push(r.postData()); });
  return sent;
}

// The focused element's id, whether it is marked invalid, and the text that
// describes it.
function focusState(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const by = (el.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
    return { id: el.id, invalid: el.getAttribute('aria-invalid'),
             description: by.map((id) => document.getElementById(id).textContent).join(' | ') };
  });
}

async function screenshot(page, name, options = {}) {
  const dir = path.join(BUILD, 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name), ...options });
}

// Each case: what to do in the editor of provider 0 (PPPoE, Northwind), the
// field that must be marked, and its message in each language.
const CASES = [
  { name: 'MTU 9000', fill: { pppoe_mtu: '9000' }, field: 'pppoe_mtu',
    en: 'MTU: must be a whole number from 68 to 1500',
    de: 'MTU: muss eine ganze Zahl sein, von 68 bis 1500' },
  { name: 'an empty MTU', fill: { pppoe_mtu: '' }, field: 'pppoe_mtu',
    en: 'MTU: must be a whole number from 68 to 1500',
    de: 'MTU: muss eine ganze Zahl sein, von 68 bis 1500' },
  { name: 'letters in the number to dial', fill: { called_number: '*99#abc' }, field: 'called_number',
    en: 'Called number: must be a number to dial: 1 to 32 digits or the signs * # , with an optional leading +',
    de: 'Rufnummer: muss eine Wählnummer sein: 1 bis 32 Ziffern oder die Zeichen * # , mit einem + davor, wenn nötig' },
  { name: 'a space in the service name', fill: { pppoe_sname: 'isp net' }, field: 'pppoe_sname',
    en: 'Service-Name: Invalid spaces', de: 'Dienstname: Leerzeichen sind hier nicht erlaubt' },
  { name: 'a 51-character name', fill: { provider_3G: 'N'.repeat(51) }, field: 'provider_3G',
    en: 'Provider: must be at most 50 characters long', de: 'Anbieter: darf höchstens 50 Zeichen lang sein' },
  { name: "another provider's name", fill: { provider_3G: 'Eastlink 3G' }, field: 'provider_3G',
    en: 'Provider: This name already exists', de: 'Anbieter: Dieser Name ist schon vergeben' },
  { name: '3001 characters of additional parameters', fill: { additional_params: 'p'.repeat(3001) },
    field: 'additional_params', en: 'Additional parameters: must be at most 3000 characters long',
    de: 'Zusätzliche Parameter: darf höchstens 3000 Zeichen lang sein' },
];

const SCREENS = [
  { lang: 'de', viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true },
  { lang: 'en', viewport: { width: 1280, height: 900 } },
];

for (const screen of SCREENS) {
  test(`a faulty value is refused at its field before sending (${screen.lang}, ${screen.viewport.width} px)`,
       async (t) => {
    const dir = sample();
    const before = snapshot(dir);
    const server = await startServer({ configDir: dir, lang: screen.lang });
    try {
      for (const c of CASES) {
        await t.test(c.name, async () => {
          const { lang, ...options } = screen;
          const p = await openPage(server, options);
          await p.goto();
          const { page } = p;
          const sent = posts(page);
          await page.click('img[onclick="edit_modem(0)"]');
          for (const [id, v] of Object.entries(c.fill)) await page.fill(`#${id}`, v);
          await page.click('button[type=submit]');
          await page.waitForTimeout(200);
          assert.deepEqual(sent, [], 'nothing sent');
          assert.deepEqual(await focusState(page), { id: c.field, invalid: 'true', description: c[lang] });
          assert.equal(await page.locator('[aria-invalid]').count(), 1, 'only the faulty field marked');
          const box = await page.locator(`#${c.field}`).boundingBox();
          assert.ok(box.y >= 0 && box.y + box.height <= options.viewport.height, 'scrolled into view');
          if (lang === 'de' && c.name === 'MTU 9000') await screenshot(page, 'phone-marked-field-de.png');
          await p.finish();
        });
      }
    } finally {
      await server.stop();
    }
    assert.deepEqual(snapshot(dir), before);
  });
}

test('a field is checked when it is left, and loses its mark once corrected', async () => {
  await withPage(sample(), async (p) => {
    const { page } = p;
    const sent = posts(page);
    await page.click('img[onclick="edit_modem(0)"]');
    await page.fill('#pppoe_mtu', '150000');
    assert.equal(await page.getAttribute('#pppoe_mtu', 'aria-invalid'), null, 'not while typing');
    await page.press('#pppoe_mtu', 'Tab');
    assert.equal(await page.getAttribute('#pppoe_mtu', 'aria-invalid'), 'true');
    // Typing on: marked until it is valid, then at once unmarked.
    await page.focus('#pppoe_mtu');
    await page.press('#pppoe_mtu', 'Backspace');
    assert.equal(await page.getAttribute('#pppoe_mtu', 'aria-invalid'), 'true');
    await page.press('#pppoe_mtu', 'Backspace');
    assert.deepEqual(await focusState(page), { id: 'pppoe_mtu', invalid: null, description: '' });
    // A field left unchanged is not judged; DHCP unmarks the PPPoE fields.
    await page.fill('#pppoe_sname', 'a b');
    await page.press('#pppoe_sname', 'Tab');
    assert.equal(await page.locator('[aria-invalid]').count(), 1);
    await page.selectOption('#usb_protocol', 'DHCP');
    assert.equal(await page.locator('[aria-invalid]').count(), 0);
    assert.deepEqual(sent, []);
  });
});

test('the program\'s refusal is marked at its fields, and the caption follows the number', async (t) => {
  await t.test('a refused edit whose name was emptied, in German', async () => {
    await withPage(sample(), async (p) => {
      const { page } = p;
      await page.click('img[onclick="edit_modem(0)"]');
      await page.fill('#provider_3G', '');
      await page.fill('#pppoe_sname', 'a b');
      await page.fill('#pppoe_mtu', '1501');
      await submitUnchecked(p);
      assert.equal(await heading(page), 'USB-Modem-Konfiguration: Einstellungen nicht gespeichert');
      // The block keeps the program's labels; beside the field, its own.
      assert.match(await page.textContent('h3.warning'), /Service-Name: Leerzeichen/);
      assert.deepEqual(await focusState(page), { id: 'provider_3G', invalid: 'true',
                                                 description: 'Anbieter: muss angegeben werden' });
      const marks = await page.$$eval('[aria-invalid=true]', (els) => els.map((el) =>
        [el.id, document.getElementById(el.getAttribute('aria-describedby').split(' ')[0]).textContent]));
      assert.deepEqual(marks, [
        ['provider_3G', 'Anbieter: muss angegeben werden'],
        ['pppoe_sname', 'Dienstname: Leerzeichen sind hier nicht erlaubt'],
        ['pppoe_mtu', 'MTU: muss eine ganze Zahl sein, von 68 bis 1500 ("1501")']]);
      assert.equal((await editorState(page)).caption, 'Einstellungen bearbeiten: Anbieter Northwind Mobile');
    }, { lang: 'de' });
  });

  await t.test('a refused add', async () => {
    await withPage(sample(), async (p) => {
      const { page } = p;
      await page.click(addButton);
      await page.fill('#provider_3G', 'Neu');
      await page.fill('#pppoe_mtu', '1492');
      await page.fill('#called_number', '*99#x');
      await submitUnchecked(p);
      const e = await editorState(page);
      assert.deepEqual([e.caption, e.usb_modem_num, e.provider_3G], ['Adding of a new provider', '', 'Neu']);
      assert.deepEqual(await focusState(page), { id: 'called_number', invalid: 'true',
        description: 'Called number: must be a number to dial: 1 to 32 digits or the signs * # , ' +
                     'with an optional leading + ("*99#x")' });
    });
  });

  await t.test('messages without a field put the focus on the block; a save, on the heading', async () => {
    const dir = sample();
    const server = await startServer({ configDir: dir });
    try {
      const stale = await openPage(server);
      await stale.goto();
      const other = await openPage(server);
      await other.goto();
      other.page.once('dialog', (d) => d.accept());
      await other.submit(() => other.page.click('img[onclick="delete_modem(0)"]'));
      assert.deepEqual(await other.page.evaluate(() => [document.activeElement.tagName,
                                                        document.activeElement.textContent]),
                       ['H2', 'USB Modem Configuration: Settings saved']);
      await other.finish();
      await stale.page.click('img[onclick="edit_modem(2)"]');
      await stale.page.fill('#pppoe_mtu', '1400');
      await stale.submit(() => stale.page.click('button[type=submit]'));
      assert.deepEqual(await stale.page.evaluate(() => [document.activeElement.className,
                                                        document.activeElement.tabIndex,
                                                        document.querySelectorAll('[aria-invalid]').length]),
                       ['warning', -1, 0]);
      await stale.finish();
    } finally {
      await server.stop();
    }
  });
});

test('labels focus their controls; Close and Escape give the focus back', async () => {
  await withPage(sample(), async (p) => {
    const { page } = p;
    const label = (text) => page.locator('#settings .label', { hasText: new RegExp(`^${text}$`) });
    const active = () => page.evaluate(() => document.activeElement.id || document.activeElement.outerHTML);
    await page.click('img[onclick="edit_modem(2)"]');
    await label('Called number').click();
    assert.equal(await active(), 'called_number');
    await label('Active provider').click();
    assert.deepEqual([await active(), await page.isChecked('#active_provider')], ['active_provider', true]);
    await label('Active provider').click();
    assert.equal(await page.isChecked('#active_provider'), false);
    // The access row's label ticks nothing; each column head its own box.
    await label('Access configuration').click();
    assert.deepEqual(await page.$$eval('td.access input', (bs) => bs.map((b) => b.checked)),
                     [true, false, false, false]);
    await page.click('th.access:text("Telnet")');
    assert.deepEqual(await page.$$eval('td.access input', (bs) => bs.map((b) => b.checked)),
                     [true, true, false, false]);
    page.once('dialog', (d) => d.accept());
    await page.keyboard.press('Escape');
    assert.equal(await active(), await page.$eval('img[onclick="edit_modem(2)"]', (el) => el.outerHTML));

    await page.click(addButton);
    await page.click('button:not([type=submit])');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('onclick')), 'add_modem()');
  });
});

test('typed changes are not discarded without asking', async (t) => {
  const QUESTION = 'Discard the changes in the editor that were not saved?';
  const ways = [
    { name: 'opening another provider', act: (page) => page.click('img[onclick="edit_modem(2)"]') },
    { name: 'Add', act: (page) => page.click(addButton) },
    { name: 'Close', act: (page) => page.click('button:not([type=submit])') },
    { name: 'Escape', act: (page) => page.keyboard.press('Escape') },
  ];
  for (const way of ways) {
    await t.test(way.name, async () => {
      await withPage(sample(), async ({ page }) => {
        const asked = [];
        page.on('dialog', (d) => { asked.push(d.message()); d.dismiss(); });
        // Unchanged, nothing asks.
        await page.click('img[onclick="edit_modem(0)"]');
        await way.act(page);
        assert.deepEqual(asked, []);
        await page.click('img[onclick="edit_modem(0)"]');
        await page.fill('#pppoe_user', 'typed');
        await way.act(page);
        assert.deepEqual(asked, [QUESTION]);
        const e = await editorState(page);
        assert.deepEqual([e.shown, e.usb_modem_num, e.pppoe_user], [true, '0', 'typed'], 'stayed');
      });
    });
  }

  await t.test('a delete says the changes go too', async () => {
    await withPage(sample(), async ({ page }) => {
      const asked = [];
      page.on('dialog', (d) => { asked.push(d.message()); d.dismiss(); });
      await page.click('img[onclick="edit_modem(1)"]');
      await page.check('#ssh_from_usb');
      await page.click('img[onclick="delete_modem(2)"]');
      assert.deepEqual(asked, ['Delete settings of provider Eastlink 3G?\n' +
                               'The changes in the editor that were not saved are lost too.']);
    });
  });

  await t.test('after a refused save the submitted values are unsaved', async () => {
    await withPage(sample(), async (p) => {
      const { page } = p;
      await page.click('img[onclick="edit_modem(0)"]');
      await page.fill('#pppoe_mtu', '1');
      await submitUnchecked(p);
      let asked = null;
      page.once('dialog', (d) => { asked = d.message(); d.accept(); });
      await page.click('img[onclick="edit_modem(1)"]');
      assert.equal(asked, QUESTION);
      assert.equal((await editorState(page)).usb_modem_num, '1');
    });
  });

  await t.test('leaving or reloading the page', async () => {
    await withPage(sample(), async (p) => {
      const { page } = p;
      const dialogs = [];
      page.on('dialog', (d) => { dialogs.push(d.type()); d.dismiss(); });
      await page.click('img[onclick="edit_modem(0)"]');
      await page.reload();
      assert.deepEqual(dialogs, [], 'no changes, no question');
      await page.click('img[onclick="edit_modem(0)"]');
      await page.fill('#pppoe_user', 'typed');
      await page.reload({ timeout: 2000 }).catch(() => {});
      assert.deepEqual(dialogs, ['beforeunload']);
      assert.equal(await page.inputValue('#pppoe_user'), 'typed');
      // The page's own submit does not ask.
      await p.submit(() => page.click('button[type=submit]'));
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
      assert.deepEqual(dialogs, ['beforeunload']);
    });
  });
});

// Values at the edges of the rules, each judged by the page's checks and by
// the program, given what the browser would submit.
test('the page and the program agree at every edge of the rules', async (t) => {
  const astral = (n) => '\u{1F4F6}'.repeat(n);
  const cases = [
    ['pppoe_mtu', '67'], ['pppoe_mtu', '68'], ['pppoe_mtu', '1500'], ['pppoe_mtu', '1501'],
    ['pppoe_mtu', '0068'], ['pppoe_mtu', '+68'], ['pppoe_mtu', ' 68'],
    ['provider_3G', astral(50)], ['provider_3G', astral(51)], ['provider_3G', 'é'.repeat(50)],
    ['provider_3G', ''], ['provider_3G', 'a\tb'], ['provider_3G', 'Southern Data'],
    ['provider_3G', 'southern data'], ['provider_3G', 'Southern Data '],
    ['pppoe_sname', 'a\tb'], ['pppoe_sname', ' '], ['pppoe_sname', 'a\u0085b'], ['pppoe_sname', 'a\u00a0b'],
    ['pppoe_user', 'a\u001fb'], ['pppoe_user', 'a\u007fb'],
    ['additional_params', astral(3000)], ['additional_params', astral(3001)],
    ['called_number', '*'], ['called_number', '#'], ['called_number', ','], ['called_number', '+1'],
    ['called_number', '+'], ['called_number', '++1'], ['called_number', '1'.repeat(32)],
    ['called_number', '+' + '1'.repeat(32)], ['called_number', '1'.repeat(33)], ['called_number', '٣'],
  ];
  await withPage(sample(), async ({ page }) => {
    page.on('dialog', (d) => d.accept());
    for (const [field, value] of cases) {
      await t.test(`${field} ${JSON.stringify(value).slice(0, 24)}`, async () => {
        await page.click('img[onclick="edit_modem(0)"]');
        const { script, body } = await page.evaluate(([id, v]) => {
          document.getElementById(id).value = v;
          const faults = editor_faults();
          const form = document.forms[0];
          return { script: Object.keys(faults).length === 0,
                   body: new URLSearchParams(new FormData(form)).toString() };
        }, [field, value]);
        const answer = runProgram(makeConfig({ from: SAMPLE }), { method: 'POST', body });
        const program = /Settings saved/.test(answer.split('</h2>')[0]);
        assert.equal(script, program, `page ${script ? 'accepts' : 'refuses'}, program ${program ? 'accepts' : 'refuses'}`);
      });
    }
  });
});

test('the password: its mask readable in the dark, described, and removable', async (t) => {
  await t.test('a refused save in the dark scheme', async () => {
    const server = await startServer({ configDir: sample() });
    try {
      const p = await openPage(server, { colorScheme: 'dark', viewport: { width: 1280, height: 900 } });
      await p.goto();
      const { page } = p;
      await page.click('img[onclick="edit_modem(0)"]');
      await page.fill('#pppoe_mtu', '9000');
      await submitUnchecked(p);
      const { color, ground, description } = await page.$eval('#pppoe_psw_encrypted', (el) => ({
        color: getComputedStyle(el).color, ground: getComputedStyle(el).backgroundColor,
        description: (el.getAttribute('aria-describedby') || '').split(' ')
          .map((id) => document.getElementById(id).textContent).join(' | '),
      }));
      assert.equal(await page.inputValue('#pppoe_psw_encrypted'), '******');
      const ratio = contrast(color, ground);
      assert.ok(ratio >= 4.5, `mask ${color} on ${ground}: ${ratio.toFixed(2)}:1`);
      assert.equal(description, 'A password is stored. Typing here replaces it.');
      await screenshot(page, 'dark-refused-save.png', { fullPage: true });
      await p.finish();
    } finally {
      await server.stop();
    }
  });

  await t.test('"No password" stores none; typing undoes the choice', async () => {
    const dir = sample();
    await withPage(dir, async (p) => {
      const { page } = p;
      await page.click('img[onclick="edit_modem(2)"]');
      assert.equal(await page.isVisible('#pppoe_psw_none'), false, 'no stored password to remove');
      await page.click('img[onclick="edit_modem(0)"]');
      await page.check('#pppoe_psw_none');
      await page.focus('#pppoe_mtu');
      let e = await editorState(page);
      assert.deepEqual([e.password, e.password_changed], ['', '1']);
      assert.equal(await page.getAttribute('#pppoe_psw_encrypted', 'aria-describedby'), null,
                   'no longer described as stored');
      await page.fill('#pppoe_psw_encrypted', 'x');
      assert.equal(await page.isChecked('#pppoe_psw_none'), false);
      await page.fill('#pppoe_psw_encrypted', '');
      await page.focus('#pppoe_mtu');
      e = await editorState(page);
      assert.deepEqual([e.password, e.password_changed], ['******', ''], 'the stored one kept again');
      await page.check('#pppoe_psw_none');
      await p.submit(() => page.click('button[type=submit]'));
      assert.equal(await heading(page), 'USB Modem Configuration: Settings saved');
    });
    assert.equal(readPackage(dir, 'usb_modems').usb_modem0.pppoe_psw_encrypted, undefined);
  });
});

test('the list explains itself and suggests the usual values', async () => {
  const ten = Array.from({ length: 10 }, (_, i) => ({ usb_protocol: 'DHCP', provider_3G: `P${i}` }));
  await withPage(providersConfig(ten), async ({ page }) => {
    const notes = await page.$$eval('p.list-note', (ps) => ps.map((p) => [p.id, p.textContent]));
    assert.deepEqual(notes, [
      ['no_active_note', 'Kein Anbieter ist aktiv. Um einen zu nutzen, bearbeiten Sie ihn und setzen Sie ein Häkchen bei „Aktiver Anbieter“.'],
      ['full_note', 'Der Router speichert höchstens zehn Anbieter. Um einen weiteren anzulegen, löschen Sie zuerst einen.']]);
    // Above the list, and below it where the Add button would be.
    assert.deepEqual(await page.evaluate(() => [document.querySelector('table.data').previousElementSibling.id,
                                                document.querySelector('table.data').nextElementSibling.id]),
                     ['no_active_note', 'full_note']);
  }, { lang: 'de' });
  await withPage(sample(), async ({ page }) => {
    assert.equal(await page.locator('p.list-note').count(), 0);
    const lists = await page.evaluate(() => ['called_number', 'pppoe_mtu'].map((id) =>
      [...document.getElementById(id).list.options].map((o) => o.value)));
    assert.deepEqual(lists, [['*99#', '*99***1#', '#777'], ['1500', '1492']]);
  });
});

test('the script\'s texts are in every catalog, and the build writes their tables', () => {
  const source = fs.readFileSync(SCRIPT, 'utf8');
  const wanted = [...new Set([...source.matchAll(/tr\('([^'\\]*)'\)/g)].map((m) => m[1]))];
  assert.ok(wanted.includes('Discard the changes in the editor that were not saved?'));
  const catalogs = fs.readdirSync(PO_DIR).filter((f) => f.endsWith('.po'));
  assert.ok(catalogs.length >= 2);
  for (const file of catalogs) {
    const entries = poEntries(path.join(PO_DIR, file));
    const ids = new Set(entries.map((e) => e.msgid));
    assert.deepEqual(wanted.filter((w) => !ids.has(w)), [], `${file} lacks texts of the script`);
    // Each table holds the catalog's translations of exactly those texts.
    const tag = file.replace(/\.po$/, '').replace('_', '-');
    const table = fs.readFileSync(path.join(BUILD, 'js', 'texts', `${tag}.js`), 'utf8');
    const SCRIPT_TEXTS = new Function(`${table}; return SCRIPT_TEXTS;`)();
    const expected = Object.fromEntries(entries.filter((e) => wanted.includes(e.msgid) && e.msgstr)
      .map((e) => [e.msgid, e.msgstr]));
    assert.deepEqual(SCRIPT_TEXTS, expected, `${tag}.js`);
  }
  assert.equal(fs.existsSync(path.join(ROOT, 'www', 'js', 'texts')), false, 'nothing built in the sources');
});

test('without its text table the script still works, in English', async () => {
  const server = await startServer({ configDir: sample(), lang: 'de' });
  try {
    const { page, context, goto } = await openPage(server);
    await page.route('**/js/texts/*', (route) => route.abort());
    await goto();
    await page.click('img[onclick="edit_modem(0)"]');
    await page.fill('#pppoe_sname', 'a b');
    await page.click('button[type=submit]');
    // The label is the page's, in German; the script's own text English.
    assert.deepEqual(await focusState(page), { id: 'pppoe_sname', invalid: 'true',
                                               description: 'Dienstname: Invalid spaces' });
    await context.close();
  } finally {
    await server.stop();
  }
});
