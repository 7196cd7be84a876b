// The translation filter through its real interface: standard input or a
// CGI program in, the page out, catalogs from a directory, complaints on
// standard error.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { ROOT, FILTER, tempDir, poEntries } = require('./support');

const HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n';

function catalogDir(files) {
  const dir = tempDir('po-');
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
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

const po = catalogDir({
  'de.po': HEADER + [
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
  ].join('\n'),
});

test('markers become translations, key#default falls back to the default, others to the text', () => {
  const cases = [
    ['@TR<<Save>>', 'Speichern'],
    ['<b>@TR<<Save>></b>@TR<<Save>>', '<b>Speichern</b>Speichern'],
    ['@TR<<Unknown text>>', 'Unknown text'],
    ['@TR<<Help key#The default>>', 'Hilfe über zwei Zeilen'],
    ['@TR<<Missing key#The default, with # inside>>', 'The default, with # inside'],
    ['@TR<<Close>>', 'Close'], // fuzzy entries are not used
    ['@TR<<Open>>', 'Open'], // nor those with a context
    ['@TR<<Untranslated>>', 'Untranslated'],
    ['@TR<<One file>>', 'Eine Datei'],
    ['@TR<<Old>>', 'Old'],
    ['@TR<<a > b>>', 'a größer b'],
    ['@TR<<>>', ''],
    // A text that the catalog lists whole is not split at its '#'.
    ['@TR<<Dial * # or +>>', 'Wähle * # oder +'],
    ['@TR<<Known # text>>', 'Known # text'],
    ['@TR<<Save#Sichern>>', 'Speichern'],
    ['text @TR<<Save', 'text @TR<<Save'],
    ['@TR<Save>> @TR <<Save>>', '@TR<Save>> @TR <<Save>>'],
    ['', ''],
  ];
  for (const [input, want] of cases) {
    const r = filter(input, { po });
    assert.equal(r.out, want, input);
    assert.equal(r.err, '', input);
    assert.equal(r.status, 0);
  }
});

test('a translation that would break the page is refused, with one line, and the text used', () => {
  const bad = [
    ["it's", "it's"], ['say "hi"', 'say \\"hi\\"'], ['a<b', 'a<b'], ['a>b', 'a>b'],
    ['a&b', 'a&b'], ['back\\slash', 'back\\\\slash'], ['two\nlines', 'two\\nlines'], ['tab\there', 'tab\\there'],
  ];
  const lines = [HEADER.trimEnd(), ''];
  bad.forEach(([, escaped], i) => lines.push(`msgid "Text ${i}"`, `msgstr "${escaped}"`, ''));
  lines.push('msgid "Good"', 'msgstr "Gut ‚typografisch‘ „zitiert“"', '');
  const dir = catalogDir({ 'de.po': lines.join('\n') });
  const input = bad.map((_, i) => `@TR<<Text ${i}>>`).join('|') + '|@TR<<Good>>';
  const r = filter(input, { po: dir });
  assert.equal(r.out, bad.map((_, i) => `Text ${i}`).join('|') + '|Gut ‚typografisch‘ „zitiert“');
  const errs = r.err.trimEnd().split('\n');
  assert.equal(errs.length, bad.length, r.err);
  bad.forEach((_, i) => {
    assert.match(errs[i], new RegExp(`^translate: .*de\\.po:${5 + 3 * i}: translation of "Text ${i}" refused`));
  });
  assert.equal(r.status, 0);
});

test('the language comes from TULVO_LANG; a missing or odd one leaves the texts untranslated', () => {
  const dir = catalogDir({
    'en.po': HEADER + 'msgid "Key#x"\nmsgstr ""\n',
    'de.po': HEADER + 'msgid "Key"\nmsgstr "Schlüssel"\n',
    'latin1.po': 'msgid ""\nmsgstr "Content-Type: text/plain; charset=ISO-8859-1\\n"\n\nmsgid "Key"\nmsgstr "K"\n',
    'broken.po': HEADER + 'msgid "Key"\nmsgstr "Sch\nmsgid "Other"\nmsgstr "Anderes"\n',
  });
  const input = '@TR<<Key#Default>> @TR<<Other>>';
  const cases = [
    { lang: null, out: 'Default Other', err: '' },
    { lang: '', out: 'Default Other', err: '' },
    { lang: 'en', out: 'Default Other', err: '' },
    { lang: 'de', out: 'Schlüssel Other', err: '' },
    { lang: 'fr', out: 'Default Other', err: /cannot read .*fr\.po/ },
    { lang: '../de', out: 'Default Other', err: /no language code/ },
    { lang: 'latin1', out: 'Default Other', err: /latin1\.po: catalog is not UTF-8/ },
    // A broken entry is skipped, the rest of the catalog still counts.
    { lang: 'broken', out: 'Default Anderes', err: /broken\.po:6: unreadable string/ },
  ];
  for (const c of cases) {
    const r = filter(input, { po: dir, lang: c.lang });
    assert.equal(r.out, c.out, `lang ${c.lang}`);
    if (c.err === '') assert.equal(r.err, '', `lang ${c.lang}`);
    else assert.match(r.err, c.err);
    assert.equal(r.err.split('\n').filter(Boolean).length <= 1, true, r.err);
  }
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

test('the shipped catalogs load cleanly and translate the same texts', () => {
  const dir = path.join(ROOT, 'server', 'po');
  const msgids = (file) => poEntries(path.join(dir, file)).map((e) => e.msgid);
  const de = msgids('de.po');
  assert.ok(de.length > 0);
  assert.deepEqual(msgids('en.po'), de);
  const input = de.map((id) => `[@TR<<${id}>>]`).join('');
  for (const lang of ['en', 'de']) {
    const r = filter(input, { po: dir, lang });
    assert.equal(r.err, '', lang);
    const out = r.out.slice(1, -1).split('][');
    if (lang === 'en') assert.deepEqual(out, de);
    else out.forEach((t, i) => assert.ok(t !== '' && (t !== de[i] || t === 'MTU'), `no German for "${de[i]}"`));
  }
});
