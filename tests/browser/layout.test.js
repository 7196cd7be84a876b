// The page on a phone and on a wide screen, in every language of the
// build, light and dark: no sideways scrolling, no text cut off in a button
// or caption, tap targets a finger can hit, and an accessibility audit
// (axe-core) of every state of the page.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test, after } = require('node:test');
const {
  BUILD, startServer, openPage, providersConfig, snapshot, closeBrowser, luminance, contrast,
  catalogLanguages, languageTag,
} = require('./support');

after(closeBrowser);

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa', 'best-practice'];
// Rules left out of the audit, each with its reason.
const AXE_EXCEPTIONS = {
  'page-has-heading-one': "the page's one heading is the program's fixed <h2>",
};

// The longest name the validators accept (50 characters), with no place to
// break it.
const LONG_NAME = 'W'.repeat(50);
const LONG = 3;
const addButton = 'input[type=button][onclick="add_modem()"]';

function fourProviders() {
  return providersConfig([
    { provider_3G: 'Northwind Mobile', usb_protocol: 'PPPoE', pppoe_user: 'northwind',
      pppoe_psw_encrypted: 'secret-3g', pppoe_mtu: '1492', called_number: '*99#',
      web_from_usb: '1', ssh_from_usb: '1' },
    { provider_3G: 'Southern Data', usb_protocol: 'DHCP' },
    { provider_3G: 'Eastlink 3G', usb_protocol: 'PPPoE', called_number: '*99***1#' },
    { provider_3G: LONG_NAME, usb_protocol: 'PPPoE', pppoe_user: 'u', pppoe_mtu: '1500',
      called_number: '*99#', additional_params: 'noipdefault usepeerdns defaultroute' },
  ], 'Northwind Mobile');
}

// Each state starts from a freshly loaded page.
const STATES = [
  { name: 'list', act: async () => {} },
  { name: 'add', act: async (p) => p.page.click(addButton) },
  { name: 'edit', act: async (p) => p.page.click(`img[onclick="edit_modem(${LONG})"]`) },
  {
    name: 'failed save',
    act: async (p) => {
      await p.page.click(`img[onclick="edit_modem(${LONG})"]`);
      await p.page.fill('#pppoe_mtu', '9000');
      await p.page.fill('#pppoe_sname', 'a b');
      // The message quotes the first 40 characters of it, unbroken.
      await p.page.fill('#called_number', '1'.repeat(45));
      // Two of the longest messages.
      await p.page.fill('#pppoe_user', 'tab\there');
      await p.page.fill('#additional_params', 'p'.repeat(3001));
      // Past the page's checks: the program's refusal, marked at its fields.
      await p.submit(() => p.page.evaluate(() => document.forms[0].submit()));
      assert.equal(await p.page.locator('h3.warning').isVisible(), true);
      assert.equal(await p.page.locator('#settings').isVisible(), true);
      assert.equal(await p.page.locator('[aria-invalid=true]').count(), 5);
    },
  },
  {
    // The closing script colours a stored password's mask black.
    name: 'failed save with password',
    act: async (p) => {
      await p.page.click('img[onclick="edit_modem(0)"]');
      await p.page.fill('#pppoe_mtu', '9000');
      await p.submit(() => p.page.evaluate(() => document.forms[0].submit()));
      assert.equal(await p.page.inputValue('#pppoe_psw_encrypted'), '******');
    },
  },
  {
    name: 'checked',
    act: async (p) => {
      await p.page.click('img[onclick="edit_modem(0)"]');
      await p.page.fill('#pppoe_mtu', '9000');
      await p.page.fill('#pppoe_sname', 'a b');
      await p.page.fill('#called_number', '1'.repeat(45));
      await p.page.click('button[type=submit]');
      assert.equal(await p.page.locator('[aria-invalid=true]').count(), 3);
    },
  },
  {
    name: 'no password',
    act: async (p) => {
      await p.page.click('img[onclick="edit_modem(0)"]');
      await p.page.check('#pppoe_psw_none');
    },
  },
];

const WIDTHS = [320, 390, 1280];
const PHONE = 640;
const SCREENSHOTS = {
  'edit 390 light en': 'phone-editor.png',
  'failed save 390 light en': 'phone-failed-save.png',
  'edit 1280 dark en': 'dark-editor.png',
  'checked 390 light de': 'phone-checked-de.png',
  'failed save 1280 dark en': 'dark-failed-save.png',
  'edit 320 light ru': 'phone-editor-ru.png',
  'failed save 1280 light fr': 'failed-save-fr.png',
  'failed save 320 light fr': 'phone-failed-save-fr.png',
};
const LANGUAGES = catalogLanguages();
// The colours do not change with the language: the dark scheme in two of
// them is enough.
const DARK_TOO = ['en', 'de'];

function contextFor(width, scheme) {
  const phone = width <= PHONE;
  return {
    viewport: { width, height: phone ? 844 : 900 },
    isMobile: phone,
    hasTouch: phone,
    colorScheme: scheme,
  };
}

// Everything the checks need, measured in the page.
function measure(page) {
  return page.evaluate(() => {
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const name = (el) => el.id || el.getAttribute('aria-label') || el.value || el.textContent;
    const targets = [...document.querySelectorAll(
      'img.action, input:not([type=hidden]), select, button')].filter(shown).map((el) => {
      const r = el.getBoundingClientRect();
      return { name: name(el), width: r.width, height: r.height };
    });
    const field = (id) => {
      const control = document.getElementById(id);
      if (!control || !shown(control)) return null;
      const label = control.closest('.field').querySelector('.label').getBoundingClientRect();
      const box = control.getBoundingClientRect();
      const cell = control.parentElement.getBoundingClientRect();
      return { labelAbove: label.bottom <= box.top, fullWidth: Math.abs(box.width - cell.width) < 1 };
    };
    // Text that does not fit its box: wider than it (clipped or spilling
    // over), or, in a button, taller than its one line.
    const cut = [...document.querySelectorAll(
      'button, input[type=button], input[type=submit], legend, .label, th, h2, h3')].filter(shown)
      .filter((el) => el.scrollWidth > el.clientWidth + 1 ||
                      (/^(BUTTON|INPUT)$/.test(el.tagName) && el.scrollHeight > el.clientHeight + 1))
      .map((el) => `${el.tagName.toLowerCase()} "${(el.tagName === 'INPUT' ? el.value : el.textContent).slice(0, 60)}": ` +
                   `${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}`);
    return {
      cut,
      lang: document.documentElement.lang,
      ink: getComputedStyle(document.body).color,
      ground: getComputedStyle(document.getElementById('container')).backgroundColor,
      scrollWidth: document.documentElement.scrollWidth,
      innerWidth,
      targets,
      name: field('provider_3G'),
    };
  });
}

// What axe leaves for review fails the audit too, but for two cases of
// contrast: an empty control has no text to measure (the filled ones of the
// same style are measured), and text on a gradient (the buttons) is checked
// here against every colour of the gradient.
function unresolved(n) {
  if (n.rule === 'color-contrast' && /Element has no value/.test(n.message)) return null;
  if (n.rule !== 'color-contrast' || !/gradient/.test(n.message) || !n.gradient)
    return `${n.rule} needs review: ${n.target}: ${n.message}`;
  const stops = n.gradient.match(/rgba?\([^)]*\)/g) || [];
  const weak = stops.filter((c) => /^rgba/.test(c) || contrast(n.color, c) < 4.5);
  return stops.length && !weak.length ? null : `${n.target}: ${n.color} on ${n.gradient}`;
}

// Violations and unchecked results of axe-core.
async function audit(page) {
  await page.evaluate(AXE);
  const off = Object.fromEntries(Object.keys(AXE_EXCEPTIONS).map((id) => [id, { enabled: false }]));
  const result = await page.evaluate(async ([tags, rules]) => {
    const r = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, rules,
                                               resultTypes: ['violations', 'incomplete'] });
    const nodes = (list) => list.flatMap((v) => v.nodes.map((n) => {
      const el = document.querySelector(n.target[0]);
      const style = el && getComputedStyle(el);
      return { rule: v.id, target: n.target.join(' '), message: n.failureSummary || n.any.map((c) => c.message).join(' '),
               color: style && style.color, gradient: style && /gradient/.test(style.backgroundImage) && style.backgroundImage };
    }));
    return { violations: nodes(r.violations), incomplete: nodes(r.incomplete) };
  }, [AXE_TAGS, off]);
  return result.violations.map((n) => `${n.rule}: ${n.target}: ${n.message}`)
    .concat(result.incomplete.map(unresolved).filter(Boolean));
}

async function screenshot(page, name) {
  const dir = path.join(BUILD, 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name), fullPage: true });
}

// Two variants at a time: one renders while the other waits for the server.
test('every state at phone and wide widths in every language, light and dark in two',
     { concurrency: 2 }, async (t) => {
  const dir = fourProviders();
  const before = snapshot(dir);
  const servers = {};
  try {
    for (const lang of LANGUAGES) servers[lang] = await startServer({ configDir: dir, lang });
    const variants = [];
    for (const lang of LANGUAGES)
      for (const state of STATES)
        for (const width of WIDTHS)
          for (const scheme of DARK_TOO.includes(lang) ? ['light', 'dark'] : ['light'])
            variants.push({ lang, state, width, scheme, name: `${state.name} ${width} ${scheme} ${lang}` });
    await Promise.all(variants.map(({ lang, state, width, scheme, name }) => t.test(name, async () => {
      const p = await openPage(servers[lang], contextFor(width, scheme));
      await p.goto();
      await state.act(p);
      const m = await measure(p.page);
      assert.equal(m.lang, languageTag(lang), 'the language of the texts');
      assert.equal(luminance(m.ink) > luminance(m.ground), scheme === 'dark', 'light text on dark ground');
      assert.equal(m.innerWidth, width, 'the page is laid out at the device width');
      assert.ok(m.scrollWidth <= m.innerWidth, `page ${m.scrollWidth} px wide`);
      assert.deepEqual(m.cut, [], 'text cut off');
      const small = m.targets.filter((r) => r.width < 24 || r.height < 24);
      assert.deepEqual(small, [], 'tap targets under 24 x 24 px');
      if (m.name) {
        assert.equal(m.name.labelAbove, width <= PHONE, 'label above its control');
        if (width <= PHONE) assert.ok(m.name.fullWidth, 'control as wide as its row');
      }
      assert.deepEqual(await audit(p.page), []);
      if (SCREENSHOTS[name]) await screenshot(p.page, SCREENSHOTS[name]);
      await p.finish();
    })));
  } finally {
    for (const s of Object.values(servers)) await s.stop();
  }
  assert.deepEqual(snapshot(dir), before, 'a refused save leaves the files alone');
});

test('the list notes pass the audit, light and dark', async (t) => {
  // None active, and ten stored: both notes.
  const ten = Array.from({ length: 10 }, (_, i) => ({ usb_protocol: 'DHCP', provider_3G: `P${i}` }));
  const server = await startServer({ configDir: providersConfig(ten), lang: 'de' });
  try {
    for (const scheme of ['light', 'dark'])
      for (const width of [320, 1280])
        await t.test(`${width} ${scheme}`, async () => {
          const p = await openPage(server, contextFor(width, scheme));
          await p.goto();
          assert.equal(await p.page.locator('p.list-note').count(), 2);
          const m = await measure(p.page);
          assert.ok(m.scrollWidth <= m.innerWidth, `page ${m.scrollWidth} px wide`);
          assert.deepEqual(await audit(p.page), []);
          await p.finish();
        });
  } finally {
    await server.stop();
  }
});

test('the scripts add the viewport, the landmarks and the keyboard hints', async () => {
  const server = await startServer({ configDir: fourProviders() });
  try {
    const p = await openPage(server, contextFor(390, 'light'));
    await p.goto();
    const { page } = p;
    assert.deepEqual(await page.$$eval('meta[name=viewport]', (ms) => ms.map((m) => m.content)),
                     ['width=device-width, initial-scale=1']);
    assert.equal(await page.getByRole('banner').getAttribute('id'), 'header');
    assert.equal(await page.getByRole('main').getAttribute('id'), 'content');
    const hints = await page.$$eval('#settings input[type=text]', (els) => Object.fromEntries(els.map((el) =>
      [el.id, ['inputmode', 'autocapitalize', 'spellcheck', 'autocomplete']
        .map((a) => el.getAttribute(a) || '-').join(' ')])));
    assert.deepEqual(hints, {
      provider_3G: '- - - off',
      pppoe_user: '- off false off',
      pppoe_sname: '- off false off',
      pppoe_mtu: 'numeric - - off',
      additional_params: '- off false off',
      called_number: 'tel - - off',
    });
    // The password control keeps the page's own hint.
    assert.equal(await page.getAttribute('#pppoe_psw_encrypted', 'autocomplete'), 'new-password');
    await p.finish();
  } finally {
    await server.stop();
  }
});
