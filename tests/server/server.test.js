// The two lighttpd configurations over plain HTTP: the local one of the
// serve command and the integrators' one behind HTTP authentication.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { test } = require('node:test');
const {
  ROOT, BUILD, PROGRAM, FILTER, CATALOGS, formBody, startServer, makeConfig, readPackage, tempDir, which, lighttpdPath,
} = require('../browser/support');

const SAMPLE = path.join(ROOT, 'examples', 'config');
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
    r = await fetch(server.url, POST(formBody(fields)));
    text = await r.text();
    assertPage(text);
    assert.match(text, /Settings saved/);
    assert.equal(readPackage(dir, 'usb_modems').usb_modem3.provider_3G, 'Posted');

    // A long body arrives whole.
    r = await fetch(server.url, POST(formBody({ ...fields, usb_modem_num: '3', usb_protocol: 'PPPoE',
      pppoe_user: 'u', pppoe_mtu: '1500', called_number: '*99#', additional_params: 'x'.repeat(3000) })));
    assertPage(await r.text());
    assert.equal(readPackage(dir, 'usb_modems').usb_modem3.additional_params.length, 3000);

    // The query string of a POST reaches the program.
    r = await fetch(`${server.url}?del=0`, POST(formBody({ sbm: '1' })));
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
    assert.match(server.stderr(), /translate: cannot read .*xx\.mo/);
    assert.throws(() => server.assertQuiet());
  } finally {
    await server.stop();
  }
});

// The integrators' configuration as they get it, page.conf beside it, with
// only the var.* settings at its top overridden (":=" replaces a variable).
function authConfig(settings) {
  const dir = tempDir('lighttpd-auth-');
  const text = fs.readFileSync(path.join(ROOT, 'server', 'lighttpd-auth.conf'), 'utf8');
  const end = text.search(/^(?!#|var\.)/m);
  let overrides = '';
  for (const [name, value] of Object.entries(settings)) {
    assert.match(text.slice(0, end), new RegExp(`^var\\.${name} = `, 'm'), `no setting var.${name}`);
    assert.ok(!String(value).includes('"'));
    overrides += `var.${name} := ${typeof value === 'number' ? value : `"${value}"`}\n`;
  }
  fs.writeFileSync(path.join(dir, 'lighttpd.conf'), text.slice(0, end) + overrides + text.slice(end));
  fs.copyFileSync(path.join(ROOT, 'server', 'page.conf'), path.join(dir, 'page.conf'));
  return path.join(dir, 'lighttpd.conf');
}

// Settings that point the integrators' configuration at this tree. As root
// no server user: the tree may lie where that user cannot reach it.
const authSettings = (dir, passwords, port, more = {}) => ({
  www_root: path.join(ROOT, 'www'), program: PROGRAM, filter: FILTER,
  catalogs: CATALOGS, language: 'de', config_dir: dir, passwords,
  address: '127.0.0.1', port, user: '', group: '', ...more,
});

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

  const conf = (port) => authConfig(authSettings(dir, passwords, port,
                                                  { hosts: '127\\.0\\.0\\.1' }));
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
      const r = await fetch(server.url, POST(formBody({ del: '0', sbm: '1' }), headers));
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

    r = await fetch(server.url, POST(formBody({ del: '2', sbm: '1' }), basic(openssl ? 'second' : 'admin',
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

test('both configurations as shipped pass lighttpd\'s own check', () => {
  for (const file of ['lighttpd-auth.conf', 'lighttpd.conf']) {
    const r = spawnSync(lighttpdPath(), ['-tt', '-f', path.join(ROOT, 'server', file)], {
      encoding: 'utf8',
      env: { ...process.env, TULVO_ROOT: ROOT, TULVO_BUILD: BUILD, PORT: '8080',
             UCI_CONFIG_DIR: SAMPLE, TULVO_LANG: 'en' },
    });
    assert.equal(r.status, 0, `${file}: ${r.stderr}`);
    assert.equal(r.stderr, '', file);
  }
});

// --- What the server refuses before the program runs --------------------------

const SECURITY_HEADERS = {
  'content-security-policy': "frame-ancestors 'none'; form-action 'self'; base-uri 'none'; object-src 'none'",
  'x-frame-options': 'DENY',
  'x-content-type-options': 'nosniff',
  'referrer-policy': 'same-origin',
  'cache-control': 'no-store',
};

// A build directory whose filter notes every run of the program in `runs`.
function countingBuild() {
  const dir = tempDir('counting-build-');
  fs.symlinkSync(PROGRAM, path.join(dir, 'network-usb-modems.cgi'));
  fs.symlinkSync(CATALOGS, path.join(dir, 'catalogs'));
  const runs = path.join(dir, 'runs');
  fs.writeFileSync(runs, '');
  fs.writeFileSync(path.join(dir, 'translate'),
                   `#!/bin/sh\necho "$REQUEST_METHOD" >> '${runs}'\nexec '${FILTER}' "$@"\n`);
  fs.chmodSync(path.join(dir, 'translate'), 0o755);
  return { dir, filter: path.join(dir, 'translate'),
           runs: () => fs.readFileSync(runs, 'utf8').split('\n').filter(Boolean).length };
}

// One request with curl, as the README's checks make it: status, header
// fields (lower-case names) and body.
function curl(url, args) {
  const r = spawnSync('curl', ['-sS', '-i', '-H', 'Expect:', ...args, url],
                      { encoding: 'latin1', maxBuffer: 1 << 26 });
  assert.equal(r.status, 0, `curl ${args.join(' ')}: ${r.stderr}`);
  const split = r.stdout.indexOf('\r\n\r\n');
  const [status, ...fields] = r.stdout.slice(0, split).split('\r\n');
  const headers = {};
  for (const f of fields) {
    const colon = f.indexOf(':');
    headers[f.slice(0, colon).toLowerCase()] = f.slice(colon + 1).trim();
  }
  return { status: Number(status.split(' ')[1]), headers, body: r.stdout.slice(split + 4) };
}

// A request head declaring `length` bytes of body, and none sent: the
// server's first answer line.
function declaredBody(port, length) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.write(
      `POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n` +
      `Content-Length: ${length}\r\n\r\n`));
    let got = '';
    sock.setTimeout(5000, () => { sock.destroy(); reject(new Error(`no answer: ${got}`)); });
    sock.on('data', (d) => {
      got += d;
      if (got.includes('\r\n')) { sock.destroy(); resolve(got.slice(0, got.indexOf('\r\n'))); }
    });
    sock.on('error', reject);
  });
}

// Over a body of this many bytes lighttpd refuses without running the
// program; 1 MiB is the program's own limit.
const SERVER_LIMIT = 1040 * 1024;

// The checks of the README's Security section against one running server:
// `auth` holds curl's arguments for the password, `listed` and `unlisted`
// Host header values.
async function checkRefusals(server, { runs, auth, listed, unlisted }) {
  const dir = server.configDir;
  const before = fs.readFileSync(path.join(dir, 'usb_modems'), 'utf8');
  const bodies = tempDir('bodies-');
  const body = (name, size) => {
    const file = path.join(bodies, name);
    fs.writeFileSync(file, 'sbm=1&provider_3G=Big&additional_params=' +
                     'x'.repeat(size - 'sbm=1&provider_3G=Big&additional_params='.length));
    return `@${file}`;
  };
  const cases = [
    // what, curl arguments, status, whether the program runs, what the page says
    ['HEAD of the page', ['-I'], 200, true],
    ['GET of the page', [], 200, true],
    ['PUT', ['-X', 'PUT', '--data-binary', 'sbm=1&provider_3G=Put'], 403, false],
    ['OPTIONS', ['-X', 'OPTIONS'], 403, false],
    ['DELETE', ['-X', 'DELETE'], 403, false],
    ['PROPFIND', ['-X', 'PROPFIND'], 403, false],
    ...listed.map((h) => [`Host ${h}`, ['-H', `Host: ${h}`], 200, true]),
    ...unlisted.map((h) => [`Host ${h}`, ['-H', `Host: ${h}`], 403, false]),
    ['a body over the server\'s limit', ['--data-binary', body('big', SERVER_LIMIT + 1)], 413, false],
    ['a chunked body over it', ['-H', 'Transfer-Encoding: chunked',
                                '--data-binary', body('big', SERVER_LIMIT + 1)], 413, false],
    ['a body over the program\'s limit only', ['--data-binary', body('medium', (1 << 20) + 1)],
     200, true, /Settings not saved.*is too large and was not read/s],
  ];
  for (const [what, args, status, runsProgram, says] of cases) {
    const count = runs();
    const r = curl(server.url, [...auth, ...args]);
    assert.equal(r.status, status, what);
    assert.equal(runs() - count, runsProgram ? 1 : 0, `${what}: program runs`);
    if (status === 200) {
      assert.deepEqual(Object.fromEntries(Object.keys(SECURITY_HEADERS).map((k) => [k, r.headers[k]])),
                       SECURITY_HEADERS, what);
      // The program's own two header lines come through as they are.
      assert.equal(r.headers['content-type'], 'text/html; charset=UTF-8', what);
      assert.equal(r.headers.pragma, 'no-cache', what);
      if (says) assert.match(r.body, says, what);
    } else {
      assert.ok(!r.body.includes('<form'), `${what}: the page was sent`);
    }
  }

  // A declared 1 GiB upload is refused at once, not stored first.
  const count = runs();
  assert.match(await declaredBody(server.port, 1 << 30), /^HTTP\/1\.1 413 /);
  assert.equal(runs(), count);

  // Static files keep their caching: the headers above go with the
  // program's responses only.
  const r = curl(`${server.url}tulvo.js?ver=1.2.1`, auth);
  assert.equal(r.status, 200);
  assert.equal(r.headers['cache-control'], undefined);
  assert.ok(r.headers.etag && r.headers['last-modified'], 'static file without validators');

  assert.equal(fs.readFileSync(path.join(dir, 'usb_modems'), 'utf8'), before);
}

// lighttpd's lines for the refused bodies, and the program's for the body
// it would not read.
const BODY_REFUSALS = new RegExp([
  String.raw`^\S+ \S+ \((response|connections)\.c\.\d+\) request-size too long: \d+ -> 413$`,
  String.raw`^webform: request body over the limit of 1048576 bytes; not read, request refused$`,
].join('|'));

test('the local configuration: security headers, and other methods, large bodies and unknown hosts refused', async () => {
  const build = countingBuild();
  const server = await startServer({ configDir: makeConfig({ from: SAMPLE }), build: build.dir });
  try {
    await checkRefusals(server, {
      runs: build.runs, auth: [], listed: ['localhost', `LocalHost:${server.port}`, '127.0.0.1:1'],
      unlisted: ['rebind.example', `127.0.0.1.rebind.example:${server.port}`, '127a0a0a1', '[::1]'],
    });
    server.assertQuiet(BODY_REFUSALS);
  } finally {
    await server.stop();
  }
});

test('the integrators\' configuration: the same, and an unknown host gets no password prompt', async () => {
  const dir = makeConfig({ from: SAMPLE });
  const passwords = path.join(tempDir('htpasswd-'), 'htpasswd');
  fs.writeFileSync(passwords, `admin:{SHA}${crypto.createHash('sha1').update('pw').digest('base64')}\n`);
  const build = countingBuild();
  const conf = (port) => authConfig(authSettings(dir, passwords, port, {
    filter: build.filter, language: 'en', hosts: String.raw`router\.test|127\.0\.0\.1|\[::1\]`,
  }));
  const server = await startServer({ configDir: dir, confFor: conf });
  try {
    await checkRefusals(server, {
      runs: build.runs, auth: ['-u', 'admin:pw'],
      listed: ['router.test', 'ROUTER.test:8080', '[::1]:80'], unlisted: ['localhost', 'router.test.example'],
    });
    // Without the password too: refused, not asked for one.
    for (const args of [['-H', 'Host: rebind.example'], ['-X', 'PUT']])
      assert.equal(curl(server.url, args).status, 403, args.join(' '));
    server.assertQuiet(BODY_REFUSALS);
  } finally {
    await server.stop();
  }
});
