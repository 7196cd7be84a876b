// The pages the program writes, checked by the Nu HTML checker, and their
// translation markers checked against the catalogs.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test, before } = require('node:test');
const {
  ROOT, FIXTURES, formBody, makeConfig, runProgram, tempDir, poEntries, providersConfig, catalogLanguages,
} = require('./support');

const VNU = path.join(ROOT, 'node_modules', 'vnu-jar', 'build', 'dist', 'vnu.jar');
const SAMPLE = path.join(ROOT, 'examples', 'config');

// Errors that the page's fixed markup causes; every other error fails.
const ALLOWED = [
  { message: /^Bad value “expires” for attribute “http-equiv” on element “meta”\.$/,
    why: 'the head carries <meta http-equiv="expires" content="-1"> by design, for old caches' },
];

// Form bodies whose refusal shows every message the validators can give
// for this page's fields.
const base = { sbm: '1', usb_protocol: 'PPPoE', active_provider: '1', web_from_usb: '1' };
const REFUSED = [
  { name: 'save_fields', config: SAMPLE, body: formBody({
    ...base, usb_modem_num: '0', provider_3G: '', pppoe_user: 'tab\there',
    pppoe_psw_encrypted: { raw: '%FF%FE' }, pppoe_psw_encrypted_changed: '1', pppoe_mtu: 'abc',
    pppoe_sname: 'a b', additional_params: 'p'.repeat(3001), called_number: 'x' }) },
  { name: 'save_number_and_name', config: SAMPLE, body: formBody({
    ...base, usb_modem_num: '5', provider_3G: 'Southern Data', usb_protocol: 'PPP' }) },
  { name: 'save_long_name', config: SAMPLE, body: formBody({
    ...base, usb_modem_num: '', provider_3G: 'n'.repeat(51), usb_protocol: 'DHCP' }) },
  { name: 'save_eleventh', config: path.join(FIXTURES, 'ten'), body: formBody({
    ...base, usb_modem_num: '', provider_3G: 'Eleventh', usb_protocol: 'DHCP' }) },
  { name: 'delete_out_of_range', config: SAMPLE, body: formBody({ sbm: '1', del: '7' }) },
  { name: 'delete_none_stored', config: path.join(FIXTURES, 'empty'), body: formBody({ sbm: '1', del: '0' }) },
];

function fixtureDirs() {
  if (!fs.existsSync(FIXTURES)) return [];
  return fs.readdirSync(FIXTURES).sort().map((n) => path.join(FIXTURES, n))
    .filter((d) => fs.statSync(d).isDirectory());
}

// {name: raw response} for every page: a view of each fixture and of the
// sample, and each refused request.
function rawPages(lang) {
  const pages = {};
  for (const dir of [...fixtureDirs(), SAMPLE])
    pages[`view_${path.basename(dir)}`] = runProgram(makeConfig({ from: dir }), { lang });
  for (const r of REFUSED)
    pages[`refused_${r.name}`] = runProgram(makeConfig({ from: r.config }), { method: 'POST', body: r.body, lang });
  return pages;
}

const body = (response) => response.slice(response.indexOf('\n\n') + 2);

let untranslated;
before(() => { untranslated = rawPages(undefined); });

test('the fixtures are there and the refused requests are refused', () => {
  assert.ok(fixtureDirs().length > 0, `no fixture configurations under ${FIXTURES}`);
  for (const r of REFUSED)
    assert.match(untranslated[`refused_${r.name}`], /Settings not saved>><\/h2>\n<h3 class="warning">/, r.name);
});

test('the Nu HTML checker finds no error but those of the fixed markup', () => {
  const dir = tempDir('pages-');
  const files = [];
  for (const lang of catalogLanguages()) {
    for (const [name, response] of Object.entries(rawPages(lang))) {
      const file = path.join(dir, `${name}.${lang}.html`);
      fs.writeFileSync(file, body(response));
      files.push(file);
    }
  }
  const r = spawnSync('java', ['-jar', VNU, '--errors-only', '--format', 'json', '--stdout', ...files],
                      { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.ok(r.stdout, `no report from the checker: ${r.stderr || r.error}`);
  const messages = JSON.parse(r.stdout).messages;
  const errors = messages.filter((m) => m.type === 'error' || m.type === 'non-document-error');
  const unexpected = errors.filter((m) => !ALLOWED.some((a) => a.message.test(m.message)));
  assert.deepEqual(unexpected.map((m) => `${path.basename(m.url || '')}:${m.lastLine}: ${m.message}`), []);
  // Each page was read: the checker names every file it found errors in,
  // and the allowed errors of the head occur on all of them.
  const named = new Set(errors.map((m) => m.url));
  assert.equal(named.size, files.length);
});

function assertInCatalogs(texts) {
  for (const lang of ['en', 'de']) {
    const catalog = new Map(poEntries(path.join(ROOT, 'server', 'po', `${lang}.po`)).map((e) => [e.msgid, e.msgstr]));
    // As the filter reads them: the whole text when listed, else key#default.
    const keys = [...texts].map((t) => (catalog.has(t) ? t : t.split('#')[0]));
    // A compiled catalog keeps no untranslated entry: a text listed whole,
    // '#' and all, needs its translation (in English itself) or is split.
    const missing = keys.filter((k) => !catalog.has(k) || ((lang === 'de' || k.includes('#')) && !catalog.get(k)));
    assert.deepEqual(missing, [], `${lang}.po lacks`);
  }
}

test('every translation marker of the pages has an entry in both catalogs', () => {
  const texts = new Set();
  for (const response of Object.values(untranslated))
    for (const m of response.matchAll(/@TR<<(.*?)>>/gs)) texts.add(m[1]);
  assert.ok(texts.size > 20, [...texts].join(', '));
  assertInCatalogs(texts);
});

// Also the messages no fixture page happens to show.
test('every translation marker in the program and toolkit sources has an entry in both catalogs', () => {
  const texts = new Set();
  for (const dir of ['src', 'platform']) {
    for (const file of fs.readdirSync(path.join(ROOT, dir)).filter((f) => f.endsWith('.cpp'))) {
      const source = fs.readFileSync(path.join(ROOT, dir, file), 'utf8');
      for (const m of source.matchAll(/@TR<<([^"]*?)>>/g)) texts.add(m[1]);
    }
  }
  assert.ok(texts.size > 20, [...texts].join(', '));
  assertInCatalogs(texts);
});

test('the served pages carry no marker and end complete, in every language', () => {
  for (const lang of catalogLanguages()) {
    for (const [name, response] of Object.entries(rawPages(lang))) {
      assert.ok(!response.includes('@TR<<'), `${name}.${lang}`);
      assert.ok(response.endsWith('</body></html>'), `${name}.${lang}`);
    }
  }
});
