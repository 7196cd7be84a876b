// The two lighttpd configurations over plain HTTP: the local one of the
// serve command and the integrators' one behind HTTP authentication.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const {
  ROOT, BUILD, PROGRAM, FILTER, startServer, makeConfig, readPackage, tempDir, which,
} = require('./support');

const SAMPLE = path.join(ROOT, 'examples', 'config');
const form = (fields) => new URLSearchParams(fields).toString();
const POST = (body, headers = {}) => ({
  method: 'POST', body, headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
});

function assertPage(text) {
  assert.ok(text.endsWith('</body></html>'), `page cut short: ...${text.slice(-200)}`);
  assert.ok(!text.includes('@TR<<'), 'untranslated marker');
}

test('the local configuration runs the program through the filter for GET and POST', async () => {
  const dir = makeConfig({ from: SAMPLE });
  const server = await startServer({ configDir: dir });
  try {
    let r = await fetch(server.url);
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-type'), 'text/html; charset=UTF-8');
    assert.equal(r.headers.get('pragma'), 'no-cache');
    let text = await r.text();
    assertPage(text);
    assert.match(text, /<h2 style="margin-bottom:0.5em;">USB Modem Configuration<\/h2>/);

    const fields = { sbm: '1', usb_modem_num: '', provider_3G: 'Posted', usb_protocol: 'DHCP',
                     web_from_usb: '1' };
    r = await fetch(server.url, POST(form(fields)));
    text = await r.text();
    assertPage(text);
    assert.match(text, /Settings saved/);
    assert.equal(readPackage(dir, 'usb_modems').usb_modem3.provider_3G, 'Posted');

    // A long body arrives whole.
    r = await fetch(server.url, POST(form({ ...fields, usb_modem_num: '3', usb_protocol: 'PPPoE',
      pppoe_user: 'u', pppoe_mtu: '1500', called_number: '*99#', additional_params: 'x'.repeat(3000) })));
    assertPage(await r.text());
    assert.equal(readPackage(dir, 'usb_modems').usb_modem3.additional_params.length, 3000);

    // The query string of a POST reaches the program.
    r = await fetch(`${server.url}?del=0`, POST(form({ sbm: '1' })));
    assertPage(await r.text());
    assert.equal(readPackage(dir, 'usb_modems').common_settings.modems_count, '3');
    server.assertQuiet();
  } finally {
    await server.stop();
  }
});

test("the program's and the filter's standard error reach the server's", async () => {
  const server = await startServer({ lang: 'xx' });
  try {
    assertPage(await (await fetch(server.url)).text());
    assert.match(server.stderr(), /translate: cannot read .*xx\.po/);
    assert.throws(() => server.assertQuiet());
  } finally {
    await server.stop();
  }
});

// The integrators' configuration with its settings pointed at this tree.
function authConfig(settings) {
  const dir = tempDir('lighttpd-auth-');
  let text = fs.readFileSync(path.join(ROOT, 'server', 'lighttpd-auth.conf'), 'utf8');
  for (const [name, value] of Object.entries(settings)) {
    const re = new RegExp(`^var\\.${name} = .*$`, 'm');
    assert.match(text, re, `no setting var.${name}`);
    text = text.replace(re, `var.${name} = ${JSON.stringify(value)}`);
  }
  // The tree may lie where the server user cannot reach it.
  text = text.replace(/^server\.(user|group)name = .*$/gm, '');
  fs.writeFileSync(path.join(dir, 'lighttpd.conf'), text);
  fs.copyFileSync(path.join(ROOT, 'server', 'page.conf'), path.join(dir, 'page.conf'));
  return path.join(dir, 'lighttpd.conf');
}

test('the integrators\' configuration asks for a password from the file, then serves the page', async () => {
  const dir = makeConfig({ from: SAMPLE });
  const passwords = path.join(tempDir('htpasswd-'), 'htpasswd');
  const sha = crypto.createHash('sha1').update('s3cret').digest('base64');
  let lines = `admin:{SHA}${sha}\n`;
  // The recipe of the file's comment, where openssl is at hand.
  const openssl = which('openssl') &&
    spawnSync('openssl', ['passwd', '-6', 'other-pw'], { encoding: 'utf8' }).stdout.trim();
  if (openssl) lines += `second:${openssl}\n`;
  fs.writeFileSync(passwords, lines);

  // startServer fills in the port; the rest is fixed here.
  const conf = (port) => authConfig({
    www_root: path.join(ROOT, 'www'), program: PROGRAM, filter: FILTER,
    catalogs: path.join(ROOT, 'server', 'po'), language: 'de', config_dir: dir, passwords,
    address: '127.0.0.1', port,
  });
  const server = await startServer({ configDir: dir, confFor: conf });
  const basic = (user, pw) => ({ Authorization: `Basic ${Buffer.from(`${user}:${pw}`).toString('base64')}` });
  try {
    for (const [what, headers] of [['no password', {}], ['a wrong one', basic('admin', 'wrong')],
                                   ['an unknown user', basic('root', 's3cret')]]) {
      for (const file of ['', 'tulvo.js?ver=1.2.1', 'images/x.gif']) {
        const r = await fetch(server.url + file, { headers });
        assert.equal(r.status, 401, `${what}: /${file}`);
        assert.match(r.headers.get('www-authenticate'), /^Basic realm="Router administration"/);
      }
      const r = await fetch(server.url, POST(form({ del: '0', sbm: '1' }), headers));
      assert.equal(r.status, 401, `${what}: POST`);
    }
    assert.equal(readPackage(dir, 'usb_modems').common_settings.modems_count, '3');

    let r = await fetch(server.url, { headers: basic('admin', 's3cret') });
    assert.equal(r.status, 200);
    let text = await r.text();
    assertPage(text);
    assert.match(text, /USB-Modem-Konfiguration/);
    r = await fetch(server.url + 'js/network-usb-modems.js', { headers: basic('admin', 's3cret') });
    assert.equal(r.headers.get('content-type'), 'text/javascript; charset=utf-8');

    r = await fetch(server.url, POST(form({ del: '2', sbm: '1' }), basic(openssl ? 'second' : 'admin',
                                                                      openssl ? 'other-pw' : 's3cret')));
    text = await r.text();
    assertPage(text);
    assert.match(text, /Einstellungen gespeichert/);
    assert.equal(readPackage(dir, 'usb_modems').common_settings.modems_count, '2');
    // The refused attempts above are logged, and nothing else.
    server.assertQuiet(/\(mod_auth\.c\.\d+\) password doesn't match for .* username: (admin|root) /);
  } finally {
    await server.stop();
  }
});
