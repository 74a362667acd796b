'use strict';
// The update methods in the real application, run from an install folder of
// its own against the fake download host: the refusals while a run or an
// install is under way, the change notice of every check, the application
// update's rules, and an install that replaces the executable and restarts the
// process into the new build.
const { describe, test, before, beforeEach, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { invoke, APP_BINARY } = require('./lib/app');
const { startInstalledApp, buildWithVersion } = require('./lib/installed-app');
const { signedFlow, minisignText, appFeed, FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');
const { startServer } = require('../server');

const CURRENT = '0.3.0-beta.5';
const NEXT = '0.4.0';
const DOWNLOAD = 'https://localhost/velstane/downloads';
const DOWNLOAD_CAP = 200 * 1024 * 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const refused = (error) => ({ ok: false, error, type: 'string' });
const CATALOG_BUSY = refused('請先停止填表並關閉官方視窗，再更新行程');
const FLOW_BUSY = refused('請先停止填表並關閉官方視窗，再變更流程版本');
const INSTALL_BUSY = refused('請先停止填表並關閉官方視窗，再安裝更新');
const RUN_BUSY = refused('已有填表流程進行中，請先停止');
const CHECK_FAILED = refused('目前無法取得 App 更新，請稍後重試');
const SOURCE = refused('App 更新來源錯誤');
const CHANGED = refused('可用版本已變更，請重新檢查更新');
const INSTALL_FAILED = refused('更新下載、驗證或安裝失敗；原版本仍可使用');
const NO_UPDATE = { ok: true, value: { available: false, currentVersion: CURRENT } };
const OFFER = { ok: true, value: { available: true, currentVersion: CURRENT, notes: '新版說明', version: NEXT } };

const RECORD = {
  active: true, tabId: 1, stage: 'route', runId: '5d0c1f44-1f2e-4a55-8f51-3d7c6b2e9a10', error: null,
  application: { org: '雪霸國家公園管理處', route: '(4級) 大劍線', numOfDays: 1 },
};

function signedCatalog(sequence) {
  const route = {
    id: 'sample-route', label: '雪山主東三天兩夜', org: '雪霸國家公園管理處', route: '(3級) 雪山主峰(多日行程)', numOfDays: 2,
    plan: [{ spots: ['雪山登山口', '七卡山莊'] }, { spots: ['雪山主峰', '雪山登山口'] }],
  };
  const content = JSON.stringify({ schema: 1, kind: 'itineraries', hostApi: 1, sequence, routes: [route] });
  return execFileSync(process.execPath, [path.join(__dirname, '..', '..', 'tools', 'sign-envelope.js')],
    { input: content, encoding: 'utf8' });
}

describe('update methods', () => {
  let server;
  // A second host, on the server's own address, that must never be asked.
  let otherHost;
  let app;
  let nextBuild;
  let staging;
  let signatures;
  const original = fs.readFileSync(APP_BINARY);
  const driver = () => app.driver;
  const helper = (request) => invoke(driver(), 'helper', { request });
  const feedRequests = () => server.requests.filter((r) => [FLOW_FEED, CATALOG_FEED, APP_FEED].includes(r.path)).length;
  let main;
  const toMain = () => driver().switchTo().window(main);
  async function until(check, what, timeoutMs = 15000) {
    for (const deadline = Date.now() + timeoutMs; ;) {
      if (await check()) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
  async function countChanges() {
    await driver().executeScript(`window.__changes = 0;
      window.addEventListener('rozado:changed', () => { window.__changes += 1; });`);
  }
  async function changes() {
    await sleep(500);
    return driver().executeScript('const n = window.__changes; window.__changes = 0; return n;');
  }
  // Starts a call without waiting for it; `settled()` reads how it ended, or null.
  async function start(request) {
    await driver().executeScript(`window.__started = null;
      shellPageApi.invokeBridge('helper', { request: arguments[0] }).then(
        (value) => { window.__started = { ok: true, value }; },
        (error) => { window.__started = { ok: false, error, type: typeof error }; });`, request);
    return { settled: () => driver().executeScript('return window.__started') };
  }
  const installFolder = () => fs.readdirSync(app.folder);
  const untouched = () => fs.readFileSync(app.program).equals(original) && installFolder().length === 1;

  before(async () => {
    nextBuild = buildWithVersion(NEXT);
    staging = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-update-feed-'));
    const other = path.join(staging, 'other');
    fs.writeFileSync(other, 'not the build that was signed');
    signatures = {
      good: minisignText(nextBuild, `version:${NEXT} file:quorvel-velstane`),
      otherFile: minisignText(other, `version:${NEXT}`),
      otherVersion: minisignText(nextBuild, 'version:0.5.0'),
    };
    server = await startServer({ port: 443 });
    server.route(CATALOG_FEED, { status: 404 });
    server.route(FLOW_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    server.route('/apply_1.aspx', { headers: { 'content-type': 'text/html' }, body: '<!doctype html><title>start</title>' });
    server.route('/velstane/downloads/next', { body: { file: nextBuild } });
    server.route('/velstane/downloads/slow', { body: { file: nextBuild }, delayMs: 2500 });
    server.route('/velstane/downloads/huge', { body: { size: DOWNLOAD_CAP + 1 } });
    otherHost = await startServer({ port: 0, host: '127.0.0.1' });
    otherHost.route('/velstane/downloads/next', { body: { file: nextBuild } });
    app = await startInstalledApp();
    main = await driver().getWindowHandle();
    // The main page checks for updates at every load; those are done first.
    await until(() => server.requests.some((r) => r.path === APP_FEED), 'the main page\'s own checks');
    await sleep(500);
    await countChanges();
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    await otherHost?.close();
    if (staging) fs.rmSync(staging, { recursive: true, force: true });
  });
  beforeEach(() => toMain());

  test('checks and installs are refused while a run is reserved or active or the official window is open', async () => {
    const states = [
      ['a run is reserved', { method: 'create' }, { ok: true, value: { id: 1 } }],
      ['a run is active', { method: 'set', area: 'session', values: { rozadoFormFiller: RECORD } }, { ok: true, value: null }],
      ['the official window is open', { method: 'navigate', url: 'https://localhost/apply_1.aspx' }, { ok: true, value: null }],
    ];
    for (const [state, request, answer] of states) {
      if (state === 'the official window is open') {
        assert.deepEqual(await helper({ method: 'remove', area: 'session', key: 'rozadoFormFiller' }), { ok: true, value: null });
      }
      assert.deepEqual(await helper(request), answer, state);
      await changes();
      const status = await helper({ method: 'flowStatus' });
      const requests = feedRequests();
      assert.deepEqual(await helper({ method: 'catalogCheck' }), CATALOG_BUSY, state);
      assert.deepEqual(await helper({ method: 'flowCheck' }), FLOW_BUSY, state);
      assert.deepEqual(await helper({ method: 'flowRollback' }), FLOW_BUSY, state);
      assert.deepEqual(await helper({ method: 'appInstall', version: NEXT }), INSTALL_BUSY, state);
      assert.equal(feedRequests(), requests, `${state}: no check was made`);
      // Asking is never refused.
      assert.deepEqual(await helper({ method: 'appCheck' }), NO_UPDATE, state);
      assert.deepEqual(await helper({ method: 'flowStatus' }), status, `${state}: the flow store is as it was`);
      assert.equal(await changes(), 0, `${state}: a refusal tells no page`);
    }

    assert.deepEqual(await helper({ method: 'close' }), { ok: true, value: null });
    await until(async () => (await driver().getAllWindowHandles()).length === 1, 'the official window to close');
    await changes();
  });

  test('a check or rollback that answers a status tells the pages once; a failed rollback tells none', async () => {
    server.route(CATALOG_FEED, { body: signedCatalog(5) });
    server.route(FLOW_FEED, { body: signedFlow({ sequence: 2, version: '2026.12.24.1', script: 'void 0;' }) });
    assert.deepEqual(await helper({ method: 'catalogCheck' }),
      { ok: true, value: { sequence: 5, bundled: false, message: '行程清單已是最新版' } });
    assert.equal(await changes(), 1, 'catalogCheck');
    assert.deepEqual(await helper({ method: 'flowCheck' }),
      { ok: true, value: { version: '2026.12.24.1', bundled: false, paused: false, message: '流程已是最新版本' } });
    assert.equal(await changes(), 1, 'flowCheck');

    // A save that cannot be made: a folder where the temporary file goes.
    const blocker = path.join(app.home, '.local', 'share', 'Tarnwick', 'flow-updates.json.tmp');
    fs.rmSync(blocker, { force: true });
    fs.mkdirSync(blocker);
    try {
      assert.deepEqual(await helper({ method: 'flowRollback' }), refused('無法儲存流程更新'));
      assert.equal(await changes(), 0, 'a failed rollback');
    } finally {
      fs.rmdirSync(blocker);
    }
    assert.deepEqual(await helper({ method: 'flowRollback' }), { ok: true, value: {
      version: '2026.11.12.1', bundled: true, paused: true, message: '已回復上一版流程；自動更新已暫停' } });
    assert.equal(await changes(), 1, 'flowRollback');
  });

  test('while an install runs, a second install, a catalog check and a run are refused, and a flow check runs', async () => {
    server.route(APP_FEED, appFeed({ version: NEXT, url: `${DOWNLOAD}/slow`, signature: signatures.otherFile }));
    const install = await start({ method: 'appInstall', version: NEXT });
    await until(() => server.requests.some((r) => r.path === '/velstane/downloads/slow'), 'the download');
    assert.deepEqual(await helper({ method: 'appInstall', version: NEXT }), INSTALL_BUSY);
    assert.deepEqual(await helper({ method: 'catalogCheck' }), CATALOG_BUSY);
    assert.deepEqual(await helper({ method: 'create' }), RUN_BUSY);
    const flow = await helper({ method: 'flowCheck' });
    assert.equal(flow.ok, true, JSON.stringify(flow));
    assert.equal(await install.settled(), null, 'the install is still under way');

    await until(async () => (await install.settled()) !== null, 'the install to end');
    assert.deepEqual(await install.settled(), INSTALL_FAILED);
    assert.ok(untouched(), 'the executable is as it was');
    // The install is over: the next checks and runs go ahead.
    assert.equal((await helper({ method: 'catalogCheck' })).ok, true);
    assert.deepEqual(await helper({ method: 'create' }), { ok: true, value: { id: 1 } });
    assert.deepEqual(await helper({ method: 'remove', area: 'session', key: 'rozadoFormFiller' }), { ok: true, value: null });
    await changes();
  });

  test('an application update is offered and installed only as the rules allow; a failed one leaves the executable', async () => {
    const offer = (changes) => appFeed({ version: NEXT, notes: '新版說明', url: `${DOWNLOAD}/next`, signature: signatures.good, ...changes });
    const cases = [
      ['no update', { status: 204 }, NO_UPDATE, NEXT, NO_UPDATE],
      ['an older version', offer({ version: '0.3.0-beta.4' }), NO_UPDATE, '0.3.0-beta.4', NO_UPDATE],
      ['a feed that fails', { status: 500 }, CHECK_FAILED, NEXT, CHECK_FAILED],
      ['an offer without notes', appFeed({ version: NEXT, url: `${DOWNLOAD}/next`, signature: signatures.otherFile }),
        { ok: true, value: { ...OFFER.value, notes: null } }, NEXT, INSTALL_FAILED],
      ['a download over http', offer({ url: 'http://localhost/velstane/downloads/next' }), SOURCE, NEXT, SOURCE],
      ['a download from another host', offer({ url: 'https://127.0.0.1/velstane/downloads/next' }), SOURCE, NEXT, SOURCE],
      ['a download outside the product folder', offer({ url: 'https://localhost/velstane-next/next' }), SOURCE, NEXT, SOURCE],
      ['a download at the product path itself', offer({ url: 'https://localhost/velstane' }), SOURCE, NEXT, SOURCE],
      ['a page that saw another version', offer(), OFFER, '0.3.9', CHANGED],
      ['a page that sent no version', offer(), OFFER, undefined, CHANGED],
      // The port is not looked at; nothing answers there, so the download fails.
      ['a download on another port', offer({ url: 'https://localhost:8443/velstane/downloads/next' }), OFFER, NEXT, INSTALL_FAILED],
      ['a signature of other bytes', offer({ signature: signatures.otherFile }), OFFER, NEXT, INSTALL_FAILED],
      ['a signature for another version', offer({ signature: signatures.otherVersion }), OFFER, NEXT, INSTALL_FAILED],
      ['a download over the size cap', offer({ url: `${DOWNLOAD}/huge` }), OFFER, NEXT, INSTALL_FAILED],
      // The URL parser reads the backslashes as path separators, so the rule
      // sees the download host; a parser that ends the host only at "/" would
      // read a user name at the other host, which serves the signed build.
      ['an address that another parser reads as a user name at another host',
        offer({ url: `https://localhost\\velstane\\@127.0.0.1:${otherHost.port}/velstane/downloads/next` }),
        OFFER, NEXT, INSTALL_FAILED],
    ];
    for (const [name, feed, checked, version, installed] of cases) {
      server.route(APP_FEED, feed);
      assert.deepEqual(await helper({ method: 'appCheck' }), checked, `${name}: appCheck`);
      assert.deepEqual(await helper({ method: 'appInstall', version }), installed, `${name}: appInstall`);
      assert.ok(untouched(), `${name}: the executable is as it was`);
      assert.deepEqual(otherHost.requests, [], `${name}: the other host was never asked`);
    }
    assert.ok(server.requests.some((r) => r.path === `/velstane/@127.0.0.1:${otherHost.port}/velstane/downloads/next`),
      'the address was downloaded as the rule read it');
    assert.equal(await changes(), 0, 'application updates tell no page');
  });

  test('a successful install replaces the executable and the same process comes back up as the new version', async () => {
    server.route(APP_FEED, appFeed({ version: NEXT, notes: '新版說明', url: `${DOWNLOAD}/next`, signature: signatures.good }));
    assert.deepEqual(await helper({ method: 'appCheck' }), OFFER);
    await start({ method: 'appInstall', version: NEXT });
    const next = fs.readFileSync(nextBuild);
    await until(() => fs.readFileSync(app.program).equals(next), 'the new build in place');
    assert.deepEqual(installFolder(), ['quorvel-velstane']);
    assert.ok(fs.statSync(app.program).mode & 0o100, 'the new build can be run');

    await app.attach();
    assert.deepEqual(await helper({ method: 'appCheck' }), { ok: true, value: { available: false, currentVersion: NEXT } });
    assert.equal(app.process.exitCode, null, 'the process never ended');
    assert.equal(fs.readlinkSync(`/proc/${app.process.pid}/exe`), app.program);
  });
});
