'use strict';
// The partial download of an application update, in the real application run
// from an install folder of its own: left-overs of an earlier process (one
// killed mid-install) are removed at start, and an install that ends because
// the main window is closed while it downloads leaves nothing behind.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startInstalledApp } = require('./lib/installed-app');
const { closeWindowTitled } = require('./lib/x11');
const { minisignText, appFeed, FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');
const { startServer } = require('../server');

const NEXT = '0.4.0';
const STALLED = '/velstane/downloads/stalled';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(check, what, timeoutMs = 15000) {
  for (const deadline = Date.now() + timeoutMs; ;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Named as an install names its download: the program's name and six letters
// or digits.
const OLD = ['.quorvel-velstane.update-Ab12Cd', '.quorvel-velstane.update-zz99ZZ'];
const NEWER = '.quorvel-velstane.update-Newer1';
const OTHERS = ['.quorvel-velstane.update-Ab12C', 'quorvel-velstane.update-Ab12Cd', 'notes.txt'];

describe('partial downloads of application updates', () => {
  let server;
  let app;
  let staging;
  const listing = () => fs.readdirSync(app.folder).sort();

  before(async () => {
    staging = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-partial-'));
    const signed = path.join(staging, 'signed');
    fs.writeFileSync(signed, 'the bytes the signature speaks for');
    server = await startServer({ port: 443 });
    server.route(CATALOG_FEED, { status: 404 });
    server.route(FLOW_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    // A download that trickles on well past the test: the install is still
    // writing its file when the window closes.
    server.route(STALLED, { body: { size: 50 * 1024 * 1024 }, chunkSize: 4096, intervalMs: 200 });
    const hourAgo = new Date(Date.now() - 3600 * 1000);
    const hourAhead = new Date(Date.now() + 3600 * 1000);
    app = await startInstalledApp({
      prepare(folder) {
        for (const name of [...OLD, ...OTHERS, NEWER]) {
          fs.writeFileSync(path.join(folder, name), 'part of a download');
          fs.utimesSync(path.join(folder, name), hourAgo, name === NEWER ? hourAhead : hourAgo);
        }
      },
    });
    await until(() => server.requests.some((r) => r.path === APP_FEED), 'the main page\'s own checks');
    server.route(APP_FEED, appFeed({ version: NEXT, url: `https://localhost${STALLED}`,
      signature: minisignText(signed, `version:${NEXT}`) }));
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    if (staging) fs.rmSync(staging, { recursive: true, force: true });
  });

  test('at start the downloads written before it are removed; a newer one and other files stay', () => {
    assert.deepEqual(listing(), [NEWER, ...OTHERS, 'quorvel-velstane'].sort());
  });

  test('an install ended by closing the main window leaves no partial download', async () => {
    const before = listing();
    await app.driver.executeScript(`shellPageApi.invokeBridge('helper', { request: arguments[0] })`,
      { method: 'appInstall', version: NEXT });
    await until(() => server.requests.some((r) => r.path === STALLED), 'the download');
    const partial = () => listing().filter((name) => !before.includes(name));
    await until(() => partial().length === 1 && fs.statSync(path.join(app.folder, partial()[0])).size > 0,
      'the partial download in the install folder');

    await closeWindowTitled('quorvel | velstane');
    const { code } = await app.exited;
    assert.equal(code, 0);
    assert.deepEqual(listing(), before);
  });
});
