'use strict';
// The main window on pages that are not the application's own: the test build
// trusts the test certificate for "localhost" only, every page still gets the
// page API, and neither the helper command nor the embedded assets answer there.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startApp, invoke, PKI_DIR } = require('./lib/app');
const { startServer } = require('../server');

const PAGE = '<!doctype html><title>remote page</title><p>hello</p>';

let app;
let trusted;
let untrusted;
before(async () => {
  trusted = await startServer({ port: 443 });
  untrusted = await startServer({
    port: 8443,
    cert: path.join(PKI_DIR, 'other-localhost.pem'),
    key: path.join(PKI_DIR, 'other-localhost.key'),
  });
  for (const server of [trusted, untrusted]) {
    server.route('/page', { headers: { 'content-type': 'text/html' }, body: PAGE });
  }
  app = await startApp();
});
after(async () => {
  await app?.quit();
  await trusted?.close();
  await untrusted?.close();
});

// Loads an embedded script into the current page; true when it loaded.
function loadsEmbeddedScript(driver) {
  return driver.executeAsyncScript(`const done = arguments[0];
    const script = document.createElement('script');
    script.src = 'velstane://localhost/scripts/validation.js';
    script.onload = () => done(true);
    script.onerror = () => done(false);
    document.head.append(script);`);
}

test('an embedded page gets the embedded assets', async () => {
  assert.equal(await loadsEmbeddedScript(app.driver), true);
});

test('a page of the trusted test host loads, has the page API, and is refused the helper command', async () => {
  await app.driver.get('https://localhost/page');
  assert.equal(await app.driver.getTitle(), 'remote page');
  const result = await invoke(app.driver, 'helper', { request: { method: 'noSuchMethod' } });
  assert.equal(result.ok, false);
  assert.match(result.error, /not allowed/);
  assert.equal(await loadsEmbeddedScript(app.driver), false);
});

test('a certificate of another CA on the same host is not trusted', async () => {
  untrusted.requests.length = 0;
  await app.driver.get('https://localhost:8443/page').catch(() => {});
  assert.notEqual(await app.driver.getTitle(), 'remote page');
  assert.equal(untrusted.requests.length, 0);
});
