// The catalogs against the program: every catalog translates every text of
// en.po, safely for the page; the program writes no text that en.po lacks
// (on the golden pages and on pages made to carry every message); and each
// language's page, view and refused save, comes out of the filter wholly in
// that language. README lists the languages that the build compiles.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const {
  ROOT, PROGRAM, FILTER, CATALOGS, FIXTURES, formBody, makeConfig, catalogLanguages, languageTag,
} = require('../browser/support');

const PO_DIR = path.join(ROOT, 'server', 'po');
const SAMPLE = path.join(ROOT, 'examples', 'config');

// The only translations that may equal their msgid: the same word in that
// language. Every other equal one is a text left untranslated.
const SAME_AS_ENGLISH = {
  MTU: 'every language',
  Configuration: ['fr'],
};

// Texts the program writes untranslated in its messages ("LABEL: REASON"),
// so that the page shows them in English whatever the language.
const PASSED_UNTRANSLATED = ['User Name', 'Service-Name'];

// Entries of a .po file: {msgid, msgstr, flags, extracted, header}; the
// header is the entry of the empty msgid. Obsolete entries are left out.
function readPo(file) {
  const entries = [];
  for (const block of fs.readFileSync(file, 'utf8').split(/\n\s*\n/)) {
    const e = { msgid: null, msgstr: '', flags: [], extracted: [] };
    let key = null;
    for (const line of block.split('\n')) {
      if (line.startsWith('#,')) e.flags.push(...line.slice(2).split(',').map((f) => f.trim()));
      else if (line.startsWith('#.')) e.extracted.push(line.slice(2).trim());
      if (line.startsWith('#')) continue;
      const m = /^(msgid|msgstr|msgctxt|msgid_plural|msgstr\[\d+\])\s+(".*")$/.exec(line) ||
                /^()(".*")$/.exec(line);
      if (!m) continue;
      if (m[1]) key = m[1].replace(/\[\d+\]$/, '');
      e[key] = (e[key] || '') + JSON.parse(m[2]);
    }
    if (e.msgid !== null) entries.push(e);
  }
  return entries;
}

// Languages: server/po/LANG.po.
const poLanguages = () => fs.readdirSync(PO_DIR).filter((f) => f.endsWith('.po')).map((f) => f.slice(0, -3)).sort();

const english = readPo(path.join(PO_DIR, 'en.po')).filter((e) => e.msgid !== '');
const translated = () => poLanguages().filter((l) => l !== 'en');
// The page's texts; those marked "script" reach the page's script through
// tables of their own, not the markers.
const pageTexts = english.filter((e) => !e.extracted.includes('script')).map((e) => e.msgid);

test('every catalog translates every text of en.po, and nothing else, with no entry left fuzzy or empty', () => {
  assert.ok(translated().length > 0);
  for (const lang of translated()) {
    const file = path.join(PO_DIR, `${lang}.po`);
    const r = spawnSync('msgfmt', ['--check', '--statistics', '-o', '/dev/null', file], { encoding: 'utf8' });
    assert.equal(r.status, 0, `${lang}: ${r.stderr}`);
    // "N translated messages." alone: no ", N fuzzy", no ", N untranslated".
    assert.match(r.stderr, /^\d+ translated messages?\.\n$/, lang);
    const entries = readPo(file);
    const header = entries.find((e) => e.msgid === '');
    assert.ok(header, `${lang}: no header`);
    assert.match(header.msgstr, new RegExp(`^Language: ${lang}$`, 'm'), `${lang}: Language header`);
    assert.match(header.msgstr, /^Plural-Forms: nplurals=\d+; plural=[^;]+;$/m, `${lang}: Plural-Forms header`);
    const ids = new Set(entries.map((e) => e.msgid));
    assert.deepEqual(english.map((e) => e.msgid).filter((id) => !ids.has(id)), [], `${lang}.po lacks`);
    const known = new Set(english.map((e) => e.msgid));
    assert.deepEqual(entries.filter((e) => e.msgid && !known.has(e.msgid)).map((e) => e.msgid), [],
                     `${lang}.po has texts en.po lacks`);
    for (const e of entries.filter((x) => x.msgid !== '')) {
      assert.ok(!e.flags.includes('fuzzy'), `${lang}: fuzzy "${e.msgid}"`);
      assert.notEqual(e.msgstr, '', `${lang}: "${e.msgid}" untranslated`);
      // Never a byte that would end or break the quoted attribute or script
      // string it lands in, which the filter refuses, nor an invisible
      // control character (C0, DEL, C1).
      assert.doesNotMatch(e.msgstr, /['"<>&\\\x00-\x1f\x7f-\x9f]/,
                          `${lang}: "${e.msgid}" holds ' " < > & \\ or a control character`);
      const same = SAME_AS_ENGLISH[e.msgid];
      if (e.msgstr === e.msgid)
        assert.ok(same === 'every language' || (same && same.includes(lang)),
                  `${lang}: "${e.msgid}" is its own translation; list it in SAME_AS_ENGLISH if that is right`);
    }
  }
});

test('README lists the languages the build compiles, and the build compiles every catalog', () => {
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const section = /\n## Translations\n([\s\S]*?)\n## /.exec(readme);
  assert.ok(section, 'README has no section "Translations"');
  // Its table: | `LANG` | language | ... |
  const listed = [...section[1].matchAll(/^\| `([^`]+)` \|/gm)].map((m) => m[1]);
  assert.deepEqual([...listed].sort(), [...catalogLanguages()].sort(), 'README against catalog_languages');
  assert.deepEqual([...catalogLanguages()].sort(), poLanguages(), 'catalog_languages against server/po/*.po');
});

// --- Pages with every message ------------------------------------------------

// Runs the program on a copy of the configuration in `from` (or `files`),
// without the filter; `noWrite` starts it under a file-size limit of 0, so
// that no file can be written.
function page({ from = SAMPLE, files, method = 'GET', body = '', env = {}, length, noWrite = false }) {
  const dir = makeConfig({ from, files });
  const e = { PATH: process.env.PATH, UCI_CONFIG_DIR: dir, REQUEST_METHOD: method, QUERY_STRING: '',
              GATEWAY_INTERFACE: 'CGI/1.1', SERVER_PROTOCOL: 'HTTP/1.1', ...env };
  if (method === 'POST') {
    e.CONTENT_TYPE = 'application/x-www-form-urlencoded';
    e.CONTENT_LENGTH = String(length ?? Buffer.byteLength(body));
  }
  const [cmd, args] = noWrite ? ['sh', ['-c', 'ulimit -f 0 && exec "$0"', PROGRAM]] : [PROGRAM, []];
  const r = spawnSync(cmd, args, { env: e, input: body, encoding: 'utf8' });
  assert.equal(r.status, 0, `program failed: ${r.stderr}`);
  return r.stdout;
}

const fixtures = () => fs.readdirSync(FIXTURES).map((n) => path.join(FIXTURES, n))
  .filter((d) => fs.statSync(d).isDirectory());
const save = { sbm: '1', usb_modem_num: '0', provider_3G: 'Northwind Mobile', active_provider: '1',
               usb_protocol: 'PPPoE', called_number: '*99#', web_from_usb: '1' };
const broken = "\nconfig usb_modem 'usb_modem0'\n\toption provider_3G 'Northwind\n";
const countOff = "\nconfig common_settings 'common_settings'\n\toption modems_count '11'\n\n" +
                 "config usb_modem 'usb_modem0'\n\toption usb_protocol 'DHCP'\n\toption provider_3G 'Northwind'\n";

// The refused save with the most messages one request can bring.
const MANY_MESSAGES = formBody({
  ...save, usb_modem_num: '7', provider_3G: 'Southern Data', pppoe_user: 'tab\there',
  pppoe_psw_encrypted: { raw: '%FF%FE' }, pppoe_psw_encrypted_changed: '1',
  pppoe_sname: { raw: 'a%20b%00%01' }, pppoe_mtu: 'abc', additional_params: 'p'.repeat(3001),
  called_number: 'x' });

// {name: response}: a view of every fixture and of the sample, and a
// request for each way in which the program refuses or fails a change.
function everyMessage() {
  const pages = {};
  for (const dir of [...fixtures(), SAMPLE]) pages[`view ${path.basename(dir)}`] = page({ from: dir });
  Object.assign(pages, {
    'refused save': page({ method: 'POST', body: MANY_MESSAGES }),
    'nameless save': page({ method: 'POST', body: formBody({ ...save, provider_3G: '' }) }),
    'other protocol': page({ method: 'POST', body: formBody({ ...save, usb_protocol: 'PPP' }) }),
    'number with none stored': page({ from: path.join(FIXTURES, 'empty'), method: 'POST', body: formBody(save) }),
    'eleventh': page({ from: path.join(FIXTURES, 'ten'), method: 'POST',
                       body: formBody({ ...save, usb_modem_num: '', provider_3G: 'Eleventh' }) }),
    'delete out of range': page({ method: 'POST', body: formBody({ sbm: '1', del: '7' }) }),
    'cross-site': page({ method: 'POST', body: formBody(save), env: { HTTP_SEC_FETCH_SITE: 'cross-site' } }),
    'too large': page({ method: 'POST', body: 'sbm=1', length: 2 << 20 }),
    'incomplete': page({ method: 'POST', body: 'sbm=1', length: 100 }),
    'damaged file': page({ files: { usb_modems: broken }, method: 'POST', body: formBody(save) }),
    'damaged count': page({ files: { usb_modems: countOff }, method: 'POST', body: formBody(save) }),
    'not written': page({ method: 'POST', body: formBody({ ...save, pppoe_mtu: '1400' }), noWrite: true }),
  });
  return pages;
}

// Messages of the program that no request of everyMessage() can bring
// about for sure, each with its reason.
const NOT_ARRANGED = {
  'was changed, but the rest of the change could not be written':
    'only when a rename fails after the first of two, and putting that one back fails too',
  'could not be locked, so nothing was changed': 'only on a file system that refuses flock',
};

const markers = (text) => [...text.matchAll(/@TR<<(.*?)>>/gs)].map((m) => m[1]);
// As the filter reads a marker: the whole text when en.po lists it, else
// the key before its '#'.
const known = new Set(english.map((e) => e.msgid));
const keyOf = (text) => (known.has(text) || !text.includes('#') ? text : text.slice(0, text.indexOf('#')));

let pagesCache;
const pages = () => (pagesCache ??= everyMessage());
// The golden pages of the whole-program tests, {name: response}.
const GOLDEN = path.join(ROOT, 'tests', 'cgi', 'golden');
const goldenPages = () => Object.fromEntries(fs.readdirSync(GOLDEN).map((f) =>
  [`golden ${f}`, fs.readFileSync(path.join(GOLDEN, f), 'utf8')]));

test('the program writes no text that en.po lacks, and its own messages all reach a page', () => {
  const written = new Set();
  for (const response of Object.values({ ...goldenPages(), ...pages() })) markers(response).forEach((t) => written.add(t));
  const keys = new Set([...written].map(keyOf));
  assert.deepEqual([...keys].filter((k) => !known.has(k)), [], 'texts the program writes that en.po lacks');
  // The pages are only as good as their requests: every text that the
  // program's own sources mark must have come out of one of them.
  const marked = new Set();
  for (const f of fs.readdirSync(path.join(ROOT, 'src')).filter((n) => /\.(cpp|h)$/.test(n)))
    markers(fs.readFileSync(path.join(ROOT, 'src', f), 'utf8').replace(/"\s*\n\s*"/g, ''))
      .filter((t) => !t.includes('"')).forEach((t) => marked.add(keyOf(t)));
  assert.ok(marked.size > 20, [...marked].join(', '));
  assert.deepEqual([...marked].filter((t) => !keys.has(t) && !(t in NOT_ARRANGED)), [],
                   'texts of src/ that no page of everyMessage() shows: add a request that shows them');
  assert.deepEqual(Object.keys(NOT_ARRANGED).filter((t) => !marked.has(t) || keys.has(t)), [],
                   'NOT_ARRANGED lists texts that src/ no longer marks or that a page shows');
});

// The filter on a page's body, as lighttpd runs it.
function filtered(response, lang) {
  const body = response.slice(response.indexOf('\n\n') + 2);
  const r = spawnSync(FILTER, [], { input: body, encoding: 'utf8',
                                     env: { PATH: process.env.PATH, TULVO_PO_DIR: CATALOGS, TULVO_LANG: lang } });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '', `${lang}: the filter complained`);
  return r.stdout;
}

test('in every language the view and the refused saves come out translated, with their lang', () => {
  const all = { ...goldenPages(), ...pages() };
  assert.match(all['refused save'], /Settings not saved>><\/h2>\n<h3 class="warning">(.*?<br\/>){10}<\/h3>/,
               'the refused save brings fewer messages than it was made for');
  // English texts of two words or more (a hyphen separates words too), and
  // the defaults of keyed texts, which show when the key is untranslated.
  const english2 = pageTexts.filter((t) => t.split(/[\s-]+/).length >= 2 && !PASSED_UNTRANSLATED.includes(t));
  const defaults = new Set();
  for (const response of Object.values(all))
    for (const t of markers(response)) if (keyOf(t) !== t) defaults.add(t.slice(t.indexOf('#') + 1));
  assert.ok(defaults.size > 0, 'no keyed text on the pages');
  for (const lang of translated()) {
    for (const [name, response] of Object.entries(all)) {
      const out = filtered(response, lang);
      const where = `${lang}, ${name}`;
      assert.ok(!out.includes('@TR<<'), `${where}: marker left`);
      assert.match(out, new RegExp(`^<!DOCTYPE html>\n<html lang="${languageTag(lang)}">\n`), where);
      assert.deepEqual(english2.filter((t) => out.includes(t)), [], `${where}: English left`);
      assert.deepEqual([...defaults].filter((t) => out.includes(t)), [], `${where}: default of a key left`);
    }
  }
});
