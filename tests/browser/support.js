// Shared pieces of the browser tests and of tests/server: the page served by
// lighttpd through the translation filter on a free local port, with a
// temporary configuration directory, and a headless Chromium driven by
// playwright-core (loaded only when a test asks for the browser).
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(process.env.BUILD_DIR || path.join(ROOT, 'build'));
const PROGRAM = path.join(BUILD, 'network-usb-modems.cgi');
const FILTER = path.join(BUILD, 'translate');
// The compiled catalogs, LANG.mo.
const CATALOGS = path.join(BUILD, 'catalogs');
const FIXTURES = path.join(ROOT, 'tests', 'cgi', 'fixtures');

function which(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const file = path.join(dir || '.', name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  return null;
}

function chromiumPath() {
  const found = process.env.CHROMIUM || which('chromium') || which('chromium-browser');
  if (!found) throw new Error('no chromium: install Debian\'s chromium or set CHROMIUM');
  return found;
}

// Debian puts it in /usr/sbin, which a user's PATH may lack.
function lighttpdPath() {
  return which('lighttpd') || '/usr/sbin/lighttpd';
}

let browserPromise = null;
// One browser per test file; every test gets a context of its own.
function browser() {
  if (!browserPromise) {
    const { chromium } = require('playwright-core');
    browserPromise = chromium.launch({
      executablePath: chromiumPath(),
      headless: true,
      // The sandbox cannot start as root; elsewhere keep it.
      chromiumSandbox: process.getuid() !== 0,
      // Names under .test reach this machine: the hostile sites of the
      // cross-site tests.
      args: ['--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--no-first-run', '--host-resolver-rules=MAP *.test 127.0.0.1'],
    });
  }
  return browserPromise;
}

async function closeBrowser() {
  if (browserPromise) await (await browserPromise).close();
  browserPromise = null;
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A configuration directory: a copy of `from` (a directory) plus `files`
// ({package: text}).
function makeConfig({ from, files } = {}) {
  const dir = tempDir('usb-modems-conf-');
  if (from) {
    for (const name of fs.readdirSync(from)) {
      const src = path.join(from, name);
      if (fs.statSync(src).isFile()) fs.copyFileSync(src, path.join(dir, name));
    }
  }
  for (const [name, text] of Object.entries(files || {}))
    fs.writeFileSync(path.join(dir, name), text);
  return dir;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function waitForPort(port, child, deadline) {
  return new Promise((resolve, reject) => {
    const attempt = () => {
      if (child.exitCode !== null) return reject(new Error('lighttpd exited'));
      const sock = net.connect(port, '127.0.0.1');
      sock.once('connect', () => { sock.destroy(); resolve(); });
      sock.once('error', () => {
        sock.destroy();
        if (Date.now() > deadline) reject(new Error('lighttpd did not start'));
        else setTimeout(attempt, 20);
      });
    };
    attempt();
  });
}

// lighttpd's own start and stop lines; anything else on its standard error
// (the program's and the filter's included) is a fault.
const SERVER_NOISE = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: \(server\.c\.\d+\) server (started|stopped)/;

// Starts lighttpd with the page's local configuration, or with the file
// that confFor(port) returns; `build` stands in for the build directory.
async function startServer({ configDir, lang = 'en', confFor, build = BUILD } = {}) {
  configDir = configDir || makeConfig({ from: path.join(ROOT, 'examples', 'config') });
  for (let tries = 0; ; tries++) {
    const port = await freePort();
    const conf = confFor ? confFor(port) : path.join(ROOT, 'server', 'lighttpd.conf');
    const child = spawn(lighttpdPath(), ['-D', '-f', conf], {
      env: { ...process.env, TULVO_ROOT: ROOT, TULVO_BUILD: build, PORT: String(port),
             UCI_CONFIG_DIR: configDir, TULVO_LANG: lang },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.stdout.on('data', (d) => { stderr += d; });
    try {
      await waitForPort(port, child, Date.now() + 5000);
    } catch (e) {
      child.kill();
      if (tries < 3 && /Address already in use/.test(stderr)) continue;
      throw new Error(`${e.message}: ${stderr}`);
    }
    return {
      url: `http://127.0.0.1:${port}/`,
      port,
      configDir,
      stderr: () => stderr,
      // Fails when anything but lighttpd's start line (or a line matching
      // `expected`) reached its stderr.
      assertQuiet(expected) {
        const lines = stderr.split('\n').filter((l) => l && !SERVER_NOISE.test(l) &&
                                                    !(expected && expected.test(l)));
        assert.deepEqual(lines, [], 'lighttpd stderr');
      },
      stop() {
        return new Promise((resolve) => {
          if (child.exitCode !== null) return resolve();
          child.once('exit', resolve);
          child.kill('SIGTERM');
        });
      },
    };
  }
}

// A page of the served site, with every document response and script error
// recorded, so that each test can check them all at the end. `options` are
// the browser context's (viewport, isMobile, colorScheme...).
async function openPage(server, options = {}) {
  const context = await (await browser()).newContext({ viewport: { width: 1000, height: 800 },
                                                       ...options });
  const page = await context.newPage();
  const problems = [];
  const documents = [];
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
    if (r.request().resourceType() === 'document')
      documents.push(r.text().then((t) => t, (e) => `unreadable: ${e.message}`));
  });
  return {
    page,
    context,
    async goto() {
      await page.goto(server.url);
    },
    // Runs action, which makes the browser submit the page's form, and waits
    // for the new page.
    async submit(action) {
      await Promise.all([page.waitForNavigation(), action()]);
    },
    // Every page the browser got was complete, no script failed, nothing
    // but lines matching `expected` went to the server's stderr.
    async finish(expected) {
      const texts = await Promise.all(documents);
      assert.ok(texts.length > 0, 'no page was loaded');
      for (const t of texts)
        assert.ok(t.endsWith('</body></html>'), `page cut short: ...${t.slice(-200)}`);
      for (const t of texts) assert.ok(!t.includes('@TR<<'), 'untranslated marker in the page');
      assert.deepEqual(problems, []);
      await context.close();
      server.assertQuiet(expected);
    },
  };
}

// --- UCI files ----------------------------------------------------------------

// Words of one UCI line, quotes resolved; null at end of input.
function uciWords(text, pos) {
  const words = [];
  let word = null;
  while (pos.i < text.length) {
    const c = text[pos.i];
    if (c === '\n' && word === null && words.length === 0) { pos.i++; continue; }
    if (c === '\n' || c === ';') { pos.i++; break; }
    if (c === '#') { while (pos.i < text.length && text[pos.i] !== '\n') pos.i++; continue; }
    if (/\s/.test(c)) {
      if (word !== null) { words.push(word); word = null; }
      pos.i++;
      continue;
    }
    word = word ?? '';
    if (c === "'") {
      const end = text.indexOf("'", pos.i + 1);
      if (end < 0) throw new Error('unterminated quote');
      word += text.slice(pos.i + 1, end);
      pos.i = end + 1;
    } else if (c === '"') {
      pos.i++;
      while (text[pos.i] !== '"') {
        if (pos.i >= text.length) throw new Error('unterminated quote');
        if (text[pos.i] === '\\') pos.i++;
        word += text[pos.i++];
      }
      pos.i++;
    } else if (c === '\\') {
      word += text[pos.i + 1] === '\n' ? '' : text[pos.i + 1];
      pos.i += 2;
    } else {
      word += c;
      pos.i++;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

// {section: {'.type': TYPE, option: value, ...}} of package `pkg`; {} when
// the file does not exist.
function readPackage(dir, pkg) {
  let text;
  try {
    text = fs.readFileSync(path.join(dir, pkg), 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return {};
    throw e;
  }
  const sections = {};
  let current = null;
  const pos = { i: 0 };
  while (pos.i < text.length) {
    const w = uciWords(text, pos);
    if (w.length === 0) continue;
    if (w[0] === 'config') {
      current = sections[w[2]] = sections[w[2]] || { '.type': w[1] };
    } else if (w[0] === 'option' && current && w[2] !== undefined && w[2] !== '') {
      current[w[1]] = w[2];
    }
  }
  return sections;
}

function snapshot(dir) {
  const out = {};
  for (const name of fs.readdirSync(dir).sort()) out[name] = fs.readFileSync(path.join(dir, name), 'utf8');
  return out;
}

// One provider section per entry of `providers` ({name, ...options}).
function providersConfig(providers, active) {
  let text = `\nconfig common_settings 'common_settings'\n\toption modems_count '${providers.length}'\n`;
  providers.forEach((p, i) => {
    text += `\nconfig usb_modem 'usb_modem${i}'\n`;
    for (const [k, v] of Object.entries(p)) text += `\toption ${k} '${v.replace(/'/g, "'\\''")}'\n`;
  });
  const files = { usb_modems: text + '\n',
                  tulvo: "\nconfig general 'general'\n\toption firmware_name 'Test Router 1.0'\n\n" };
  if (active !== undefined)
    files.network = `\nconfig common_settings 'common_settings'\n\toption provider_3G '${active}'\n\n`;
  return makeConfig({ files });
}

// The languages the build compiles a catalog for: the one list, in
// server/CMakeLists.txt.
function catalogLanguages() {
  const cmake = fs.readFileSync(path.join(ROOT, 'server', 'CMakeLists.txt'), 'utf8');
  const m = /^set\(catalog_languages ([^)]*)\)$/m.exec(cmake);
  assert.ok(m, 'no set(catalog_languages ...) line in server/CMakeLists.txt');
  return m[1].trim().split(/\s+/);
}

// The page's <html lang> in a language: its BCP 47 tag.
const languageTag = (lang) => lang.replace('_', '-');

// [{msgid, msgstr}] of a .po file (no header, no obsolete entries); enough
// of the format to read the shipped catalogs.
function poEntries(file) {
  const entries = [];
  for (const block of fs.readFileSync(file, 'utf8').split(/\n\s*\n/)) {
    const entry = {};
    let key = null;
    for (const line of block.split('\n')) {
      const m = /^(msgid|msgstr|msgctxt)\s+(".*")$/.exec(line) || /^()(".*")$/.exec(line);
      if (!m) continue;
      if (m[1]) key = m[1];
      entry[key] = (entry[key] || '') + JSON.parse(m[2]);
    }
    if (entry.msgid) entries.push(entry);
  }
  return entries;
}

// Runs the program once, through the filter when lang is given, like the
// server does; returns the whole response.
function runProgram(configDir, { method = 'GET', body = '', lang } = {}) {
  const env = { PATH: process.env.PATH, UCI_CONFIG_DIR: configDir, REQUEST_METHOD: method,
                QUERY_STRING: '', CONTENT_LENGTH: String(Buffer.byteLength(body)),
                GATEWAY_INTERFACE: 'CGI/1.1', SERVER_PROTOCOL: 'HTTP/1.1' };
  if (method === 'POST') env.CONTENT_TYPE = 'application/x-www-form-urlencoded';
  let cmd = PROGRAM, args = [];
  if (lang) {
    Object.assign(env, { TULVO_LANG: lang, TULVO_PO_DIR: CATALOGS });
    cmd = FILTER;
    args = [PROGRAM];
  }
  const r = spawnSync(cmd, args, { env, input: body, encoding: 'utf8' });
  assert.equal(r.status, 0, `program failed: ${r.stderr}`);
  assert.equal(r.stderr, '', 'program stderr');
  return r.stdout;
}

// Serves `configDir`, opens the page and runs fn({page, ...}, server);
// afterwards checks every page, the scripts and the server's stderr.
async function withPage(configDir, fn, { lang } = {}) {
  const server = await startServer({ configDir, lang });
  try {
    const p = await openPage(server);
    await p.goto();
    await fn(p, server);
    await p.finish();
  } finally {
    await server.stop();
  }
}

// What the editor shows, as the user would read it off the page.
function editorState(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (el) => !!el && el.offsetParent !== null;
    const out = { shown: shown($('settings')), caption: $('settings_caption').textContent,
                  usb_modem_num: $('usb_modem_num').value, usb_protocol: $('usb_protocol').value,
                  password: $('pppoe_psw_encrypted').value,
                  password_changed: $('pppoe_psw_encrypted_changed').value, rows: {} };
    for (const id of ['provider_3G', 'pppoe_user', 'pppoe_sname', 'pppoe_mtu', 'additional_params',
                      'called_number'])
      out[id] = $(id).value;
    for (const id of ['active_provider', 'web_from_usb', 'telnet_from_usb', 'ftp_from_usb',
                      'ssh_from_usb'])
      out[id] = $(id).checked;
    for (const row of ['field_pppoe_user', 'field_pppoe_psw_encrypted', 'field_pppoe_sname',
                       'field_pppoe_mtu', 'field_additional_params', 'field_called_number'])
      out.rows[row] = shown($(row));
    return out;
  });
}

// The provider table as shown: [{name, active, text}] per row.
function providerRows(page) {
  return page.$$eval('table.data tr', (trs) => trs.slice(1).map((tr) => ({
    name: tr.querySelector('span').textContent,
    active: tr.querySelector('span').classList.contains('active'),
    text: tr.cells[0].textContent,
  })));
}

// An application/x-www-form-urlencoded body of `fields`, in their order; a
// value given as { raw: TEXT } goes in as TEXT, for bytes no form sends.
function formBody(fields) {
  return Object.entries(fields)
    .map(([k, v]) => `${encodeURIComponent(k)}=${typeof v === 'object' ? v.raw : encodeURIComponent(v)}`)
    .join('&');
}

// Relative luminance of a computed 'rgb(r, g, b)' colour, and the contrast
// ratio of two.
function luminance(color) {
  const [r, g, b] = color.match(/\d+(\.\d+)?/g).slice(0, 3).map((c) => {
    const v = Number(c) / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

module.exports = {
  luminance, contrast,
  formBody, poEntries, catalogLanguages, languageTag, withPage, editorState, providerRows,
  ROOT, BUILD, PROGRAM, FILTER, CATALOGS, FIXTURES, browser, closeBrowser, makeConfig, tempDir,
  startServer, openPage, readPackage, snapshot, providersConfig, runProgram, which, lighttpdPath,
};
