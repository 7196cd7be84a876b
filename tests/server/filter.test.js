// The translation filter through its real interface: standard input or a
// CGI program in, the page out, catalogs from a directory, complaints on
// standard error.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { ROOT, FILTER, CATALOGS, tempDir, poEntries } = require('../browser/support');

const HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n';

// msgfmt's options for each layout the filter must read: both byte orders,
// with and without the hash table.
const LAYOUTS = [
  ['--endianness=little'], ['--endianness=big'],
  ['--endianness=little', '--no-hash'], ['--endianness=big', '--no-hash'],
];

// A catalog directory: each NAME.po of `files` compiled to NAME.mo as the
// build does (msgfmt with `layout`), other files written as they are.
function catalogDir(files, layout = LAYOUTS[0]) {
  const dir = tempDir('catalogs-');
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, text);
    if (!name.endsWith('.po')) continue;
    const r = spawnSync('msgfmt', [...layout, '-o', file.replace(/\.po$/, '.mo'), file], { encoding: 'utf8' });
    assert.equal(r.status, 0, `msgfmt ${name}: ${r.stderr}`);
  }
  return dir;
}

// Runs the filter; `po` is a catalog directory, `lang` the language.
function filter(input, { po, lang = 'de', args = [], env = {} } = {}) {
  const e = { PATH: process.env.PATH, ...env };
  if (po) e.TULVO_PO_DIR = po;
  if (lang !== null) e.TULVO_LANG = lang; // null: unset
  const r = spawnSync(FILTER, args, { input, env: e, encoding: 'utf8' });
  return { out: r.stdout, err: r.stderr, status: r.status, signal: r.signal };
}

const GERMAN = HEADER + [
  '# a comment', 'msgid "Save"', 'msgstr "Speichern"', '',
  'msgid "Help key"', 'msgstr ""', '"Hilfe über "', '"zwei Zeilen"', '',
  '#, fuzzy', 'msgid "Close"', 'msgstr "Zu"', '',
  'msgctxt "menu"', 'msgid "Open"', 'msgstr "Öffnen (Menü)"', '',
  'msgid "Untranslated"', 'msgstr ""', '',
  'msgid "One file"', 'msgid_plural "%d files"', 'msgstr[0] "Eine Datei"', 'msgstr[1] "%d Dateien"', '',
  '#~ msgid "Old"', '#~ msgstr "Alt"', '',
  'msgid "a > b"', 'msgstr "a größer b"', '',
  'msgid "Dial * # or +"', 'msgstr "Wähle * # oder +"', '',
  'msgid "Known # text"', 'msgstr ""', '',
].join('\n');
const po = catalogDir({ 'de.po': GERMAN });

test('markers become translations, key#default falls back to the default, others to the text', () => {
  const cases = [
    ['@TR<<Save>>', 'Speichern'],
    ['<b>@TR<<Save>></b>@TR<<Save>>', '<b>Speichern</b>Speichern'],
    // Texts of one length apart, and a text back after five others.
    ['@TR<<Save>>|@TR<<Sbve>>|@TR<<Save>>|@TR<<a > b>>|@TR<<Old>>|@TR<<x>>|@TR<<%d files>>|@TR<<Save>>|@TR<<Sbve>>',
      'Speichern|Sbve|Speichern|a größer b|Old|x|%d files|Speichern|Sbve'],
    ['@TR<<Unknown text>>', 'Unknown text'],
    ['@TR<<Help key#The default>>', 'Hilfe über zwei Zeilen'],
    ['@TR<<Missing key#The default, with # inside>>', 'The default, with # inside'],
    ['@TR<<Close>>', 'Close'], // fuzzy entries are not used
    ['@TR<<Open>>', 'Open'], // nor those with a context
    ['@TR<<Untranslated>>', 'Untranslated'],
    ['@TR<<One file>>', 'Eine Datei'],
    ['@TR<<%d files>>', '%d files'],
    ['@TR<<One file\0%d files>>', 'One file\0%d files'],
    ['@TR<<Old>>', 'Old'],
    ['@TR<<a > b>>', 'a größer b'],
    ['@TR<<>>', ''], // the catalog's header entry is no translation
    ['@TR<<#x>>', 'x'],
    // A text that the catalog translates whole is not split at its '#';
    // one it leaves untranslated is, as an entry without a translation is
    // no entry in a compiled catalog.
    ['@TR<<Dial * # or +>>', 'Wähle * # oder +'],
    ['@TR<<Known # text>>', ' text'],
    ['@TR<<Save#Sichern>>', 'Speichern'],
    ['text @TR<<Save', 'text @TR<<Save'],
    ['@TR<Save>> @TR <<Save>>', '@TR<Save>> @TR <<Save>>'],
    ['', ''],
  ];
  for (const layout of LAYOUTS) {
    const dir = catalogDir({ 'de.po': GERMAN }, layout);
    for (const [input, want] of cases) {
      const r = filter(input, { po: dir });
      assert.equal(r.out, want, `${layout}: ${input}`);
      assert.equal(r.err, '', input);
      assert.equal(r.status, 0);
    }
  }
});

test('a translation that would break the page is refused, with one line, and the text used', () => {
  const bad = [
    ["it's", "it's"], ['say "hi"', 'say \\"hi\\"'], ['a<b', 'a<b'], ['a>b', 'a>b'],
    ['a&b', 'a&b'], ['back\\slash', 'back\\\\slash'], ['two\nlines', 'two\\nlines'], ['tab\there', 'tab\\there'],
    ['del\x7f', 'del\\177'],
  ];
  const lines = [HEADER.trimEnd(), ''];
  bad.forEach(([, escaped], i) => lines.push(`msgid "Text ${i}"`, `msgstr "${escaped}"`, ''));
  lines.push('msgid "Good"', 'msgstr "Gut ‚typografisch‘ „zitiert“"', '');
  // A refused key falls back to its default like a missing one.
  const input = bad.map((_, i) => `@TR<<Text ${i}>>`).join('|') + '|@TR<<Good>>|@TR<<Text 0>>|@TR<<Text 1#dflt>>';
  for (const layout of LAYOUTS) {
    const r = filter(input, { po: catalogDir({ 'de.po': lines.join('\n') }, layout) });
    assert.equal(r.out, bad.map((_, i) => `Text ${i}`).join('|') + '|Gut ‚typografisch‘ „zitiert“|Text 0|dflt');
    // One line per refused entry, however often the page uses it.
    const errs = r.err.trimEnd().split('\n');
    assert.equal(errs.length, bad.length, r.err);
    bad.forEach((_, i) => {
      assert.match(errs[i], new RegExp(`^translate: .*/de\\.mo: translation of "Text ${i}" refused`));
    });
    assert.equal(r.status, 0);
  }
});

test('the language comes from TULVO_LANG; a missing or odd one leaves the texts untranslated', () => {
  const dir = catalogDir({
    'en.po': HEADER + 'msgid "Key#x"\nmsgstr ""\n',
    'de.po': HEADER + 'msgid "Key"\nmsgstr "Schlüssel"\n',
    'latin1.po': 'msgid ""\nmsgstr "Content-Type: text/plain; charset=ISO-8859-1\\n"\n\nmsgid "Key"\nmsgstr "K"\n',
  });
  // The source alone is no catalog.
  fs.writeFileSync(path.join(dir, 'source.po'), HEADER + 'msgid "Key"\nmsgstr "Quelle"\n');
  const input = '@TR<<Key#Default>> @TR<<Other>>';
  const cases = [
    { lang: null, out: 'Default Other', err: '' },
    { lang: '', out: 'Default Other', err: '' },
    { lang: 'en', out: 'Default Other', err: '' },
    { lang: 'de', out: 'Schlüssel Other', err: '' },
    { lang: 'fr', out: 'Default Other', err: /^translate: cannot read .*\/fr\.mo: No such file/ },
    { lang: 'source', out: 'Default Other', err: /cannot read .*\/source\.mo/ },
    { lang: '../de', out: 'Default Other', err: /no language code/ },
    { lang: 'latin1', out: 'Default Other', err: /latin1\.mo: catalog is not UTF-8/ },
  ];
  for (const c of cases) {
    const r = filter(input, { po: dir, lang: c.lang });
    assert.equal(r.out, c.out, `lang ${c.lang}`);
    if (c.err === '') assert.equal(r.err, '', `lang ${c.lang}`);
    else assert.match(r.err, c.err);
    assert.equal(r.err.split('\n').filter(Boolean).length <= 1, true, r.err);
  }
});

test('a damaged catalog is refused or read only as far as it holds, never past its end', () => {
  const po = HEADER + 'msgid "Save"\nmsgstr "Speichern"\n\nmsgid "Other"\nmsgstr "Anderes"\n';
  // Entries sorted: the header, "Other", "Save"; the strings of the
  // translations last, "Speichern" at the very end.
  const good = fs.readFileSync(path.join(catalogDir({ 'de.po': po }), 'de.mo'));
  const [count, originals, , hashSize, hashAt] = [8, 12, 16, 20, 24].map((at) => good.readUInt32LE(at));
  const set = (...words) => {
    const b = Buffer.from(good);
    for (let i = 0; i < words.length; i += 2) b.writeUInt32LE(words[i + 1], words[i]);
    return b;
  };
  const noEmptySlot = set(...Array.from({ length: hashSize }, (_, i) => [hashAt + 4 * i, count + 5]).flat());
  // Without a result: refused as a whole.
  const cases = [
    ['empty', Buffer.alloc(0)],
    ['header cut', good.subarray(0, 20)],
    ['tables cut', good.subarray(0, originals + 8 * count - 4)],
    ['bad magic', set(0, 0x12345678)],
    ['revision 2', set(4, 2 << 16)],
    ['count too large', set(8, 0x10000000)],
    ['hash table past the end', set(24, good.length - 8)],
    ['last string cut', good.subarray(0, good.length - 4), 'Save Anderes'],
    ['an original past the end', set(originals + 12, 0xfffffff0), 'Speichern Other'],
    ['a length past the end', set(originals + 8, 0xfffffff0), 'Speichern Other'],
    ['no empty slot in the hash table', noEmptySlot, 'Save Other'],
  ];
  for (const [what, bytes, want] of cases) {
    const dir = tempDir('damaged-');
    fs.writeFileSync(path.join(dir, 'de.mo'), bytes);
    const r = filter('@TR<<Save>> @TR<<Other>>', { po: dir });
    assert.equal(r.out, want ?? 'Save Other', what);
    assert.equal(r.status, 0, what);
    if (want === undefined)
      assert.match(r.err, /^translate: .*de\.mo: not a compiled catalog \(\.mo\); texts left untranslated\n$/, what);
    else assert.equal(r.err, '', what);
  }
});

test("the <html> element's lang names the catalog's language, and nothing else changes", async (t) => {
  await t.test('from the Language header, as a BCP 47 tag; en without one or without a catalog', () => {
    const header = (language) => 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n' +
      (language === null ? '' : `"Language: ${language}\\n"\n`) + '\nmsgid "Save"\nmsgstr "Sichern"\n';
    const cases = [
      ['de', 'de'], ['pt_BR', 'pt-BR'], ['sr@latin', 'sr-Latn'], ['sr_RS@latin', 'sr-Latn-RS'],
      ['uk@cyrillic', 'uk-Cyrl'], ['zh_Hant_TW', 'zh-Hant-TW'], ['DE_at', 'de-AT'], ['es_419', 'es-419'],
      ['de_DE.UTF-8', 'de-DE'], ['de@euro', 'de'], ['pt-BR', 'pt-BR'], [null, 'en'], ['', 'en'],
    ];
    const files = {};
    cases.forEach(([language], i) => { files[`l${i}.po`] = header(language); });
    const dir = catalogDir(files);
    cases.forEach(([language, tag], i) => {
      const r = filter('<!DOCTYPE html>\n<html lang="en">\n<p>@TR<<Save>></p>', { po: dir, lang: `l${i}` });
      assert.equal(r.out, `<!DOCTYPE html>\n<html lang="${tag}">\n<p>Sichern</p>`, `Language: ${language}`);
      assert.equal(r.err, '', `Language: ${language}`);
    });
    for (const language of ['Deutsch', 'd', 'de_D', 'de\\"x', 'de_BR_PT', 'Latn']) {
      const r = filter('<html lang="xx">@TR<<Save>>', { po: catalogDir({ 'x.po': header(language) }), lang: 'x' });
      assert.equal(r.out, '<html lang="en">Sichern', language);
      assert.match(r.err, /^translate: .*x\.mo: Language ".*" is no language code; the page says en\n$/, language);
    }
    const missing = filter('<html lang="de">', { po: dir, lang: 'fr' });
    assert.equal(missing.out, '<html lang="en">');
    assert.match(missing.err, /cannot read/);
  });

  await t.test('only the lang of an <html> start tag that begins the document', () => {
    const dir = catalogDir({ 'de.po': GERMAN.replace('charset=UTF-8\\n"', 'charset=UTF-8\\n"\n"Language: de\\n"') });
    const changed = [
      ['<html lang="en">', '<html lang="de">'],
      ["<html lang='en-US'>", "<html lang='de'>"],
      ['<html lang=en>@TR<<Save>>', '<html lang=de>Speichern'],
      ['<html lang="">', '<html lang="de">'],
      ['\ufeff <!doctype html><!-- <html lang="x"> -->\n<HTML Class="a>b" data-x LANG = "en" dir=ltr>',
       '\ufeff <!doctype html><!-- <html lang="x"> -->\n<HTML Class="a>b" data-x LANG = "de" dir=ltr>'],
      ['<html\nlang="en"/>', '<html\nlang="de"/>'],
      ['<html lang="en"><body><html lang="en">', '<html lang="de"><body><html lang="en">'],
    ];
    const untouched = [
      '<html>', '<html>@TR<<Save>>', '<!DOCTYPE html><html xml:lang="en">', '<html data-lang="en">',
      '<html lang>', '<p>x</p><html lang="en">', '<htmlx lang="en">', '<html lang="en', 'text only',
      '<!-- open <html lang="en">', '<html title="lang=en">', '<head><html lang="en">', '',
    ];
    for (const [input, want] of changed) assert.equal(filter(input, { po: dir }).out, want, input);
    for (const input of untouched)
      assert.equal(filter(input, { po: dir }).out, input.replace('@TR<<Save>>', 'Speichern'), input);
    // Of a CGI response, the body's.
    const prog = program(`printf 'Content-Type: text/html\\nX: <html lang="en">\\n\\n<!DOCTYPE html>\\n<html lang="en">'`);
    assert.equal(filter('', { po: dir, args: [prog] }).out,
                 'Content-Type: text/html\nX: <html lang="en">\n\n<!DOCTYPE html>\n<html lang="de">');
  });
});

// A stand-in CGI program: a shell script.
function program(body) {
  const file = path.join(tempDir('cgi-'), 'prog.cgi');
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return file;
}

test('as the CGI handler it runs the program and passes everything but the body through', async (t) => {
  await t.test('header untouched, standard input, environment and standard error shared, status kept', () => {
    const prog = program([
      "printf 'Content-Type: text/html\\nX-Text: @TR<<Save>>\\n\\n'",
      "printf '<p>@TR<<Save>> %s %s</p>' \"$(cat)\" \"$REQUEST_METHOD\"",
      'echo "from the program" >&2',
      'exit 3',
    ].join('\n'));
    const r = filter('a=1&b=@TR<<Save>>', { po, args: [prog], env: { REQUEST_METHOD: 'POST' } });
    assert.equal(r.out, 'Content-Type: text/html\nX-Text: @TR<<Save>>\n\n<p>Speichern a=1&b=Speichern POST</p>');
    assert.equal(r.err, 'from the program\n');
    assert.equal(r.status, 3);
  });
  await t.test('a response larger than the first buffer arrives whole, from a program and on standard input', () => {
    const filler = 'x'.repeat(70000);
    const body = `@TR<<Save>>${filler}@TR<<Save>>${filler}@TR<<Save>>`;
    const file = path.join(tempDir('large-'), 'body');
    fs.writeFileSync(file, `Content-Type: text/html\n\n${body}`);
    const want = `Speichern${filler}Speichern${filler}Speichern`;
    assert.equal(filter('', { po, args: [program(`cat '${file}'`)] }).out, `Content-Type: text/html\n\n${want}`);
    assert.equal(filter(body, { po }).out, want);
  });
  await t.test('a CRLF header ends at its empty line', () => {
    const prog = program("printf 'Status: 200\\r\\nX: @TR<<Save>>\\r\\n\\r\\n@TR<<Save>>'");
    assert.equal(filter('', { po, args: [prog] }).out, 'Status: 200\r\nX: @TR<<Save>>\r\n\r\nSpeichern');
  });
  await t.test('output cut short inside the header goes on as it is', () => {
    const prog = program("printf 'Content-Type: text/html\\nX: @TR<<Save>>'");
    assert.equal(filter('', { po, args: [prog] }).out, 'Content-Type: text/html\nX: @TR<<Save>>');
  });
  await t.test('a program killed halfway: what it wrote, and 128 + the signal', () => {
    const prog = program("printf 'Content-Type: text/html\\n\\n<p>@TR<<Save>>'\nkill -TERM $$");
    const r = filter('', { po, args: [prog] });
    assert.equal(r.out, 'Content-Type: text/html\n\n<p>Speichern');
    assert.equal(r.status, 128 + 15);
  });
  await t.test('the program gets the default SIGPIPE even when the filter was started ignoring it', () => {
    const prog = program("printf 'Content-Type: text/plain\\n\\n'; grep '^SigIgn:' /proc/$$/status");
    const r = spawnSync('sh', ['-c', 'trap "" PIPE; exec "$0" "$1"', FILTER, prog], { encoding: 'utf8' });
    const ignored = BigInt(`0x${/SigIgn:\s*([0-9a-f]+)/.exec(r.stdout)[1]}`);
    assert.equal(ignored & (1n << 12n), 0n, r.stdout); // bit of signal 13
  });
  await t.test('a program that cannot run: one line and status 127', () => {
    const r = filter('', { po, args: ['/nonexistent/prog.cgi'] });
    assert.equal(r.out, '');
    // qemu-user runs posix_spawn's vfork as a fork, so an emulated filter
    // only learns the child's status 127, not why it did not start.
    if (!process.env.EMULATED)
      assert.match(r.err, /^translate: cannot run \/nonexistent\/prog\.cgi: .*\n$/);
    assert.equal(r.status, 127);
  });
});

test('the shipped catalogs pass msgfmt --check, and the built ones translate every text', () => {
  const source = path.join(ROOT, 'server', 'po');
  const languages = fs.readdirSync(source).filter((f) => f.endsWith('.po')).map((f) => f.slice(0, -3));
  const entries = (lang) => poEntries(path.join(source, `${lang}.po`));
  const de = entries('de');
  assert.ok(de.length > 0);
  assert.ok(languages.includes('en'), languages);
  const input = ['<!DOCTYPE html>\n<html lang="en">', ...de.map((e) => `@TR<<${e.msgid}>>`)].join('\n');
  for (const lang of languages) {
    const po = path.join(source, `${lang}.po`);
    const check = spawnSync('msgfmt', ['--check', '-o', '/dev/null', po], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stderr);
    assert.equal(check.stderr, '', lang);
    assert.deepEqual(entries(lang).map((e) => e.msgid), de.map((e) => e.msgid), `${lang}.po lists other texts`);
    const built = filter(input, { po: CATALOGS, lang });
    assert.equal(built.err, '', `${lang}: is it in catalog_languages?`);
    const [doctype, html, ...texts] = built.out.split('\n');
    assert.equal(`${doctype}\n${html}`, `<!DOCTYPE html>\n<html lang="${lang.replace('_', '-')}">`);
    assert.deepEqual(texts, entries(lang).map((e) => e.msgstr || e.msgid));
    // Compiled in either byte order, the catalog reads alike.
    for (const layout of LAYOUTS) {
      const dir = catalogDir({ [`${lang}.po`]: fs.readFileSync(po) }, layout);
      assert.equal(filter(input, { po: dir, lang }).out, built.out, `${lang} ${layout}`);
    }
  }
});
