'use strict';
// The two update boxes of the main window in the real application, against
// the fake download host: the checks that every load makes by itself, busy
// states, failures and refusals shown as they come, a flow check and a
// rollback, and an application update offered by a feed signed with the test
// minisign key, whose install asks first and gives everything back when it
// fails. One application serves the whole file, in order; its party is ready.
const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startPagesApp, PARTY, taipeiDate } = require('./lib/pages');
const { ROOT } = require('./lib/app');
const { startServer } = require('../server');
const { signedFlow, minisignText, appFeed, FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');

const CURRENT = '0.3.0-beta.5';
const NEXT = '0.4.0';
const DOWNLOAD_PATH = '/velstane/downloads/next';
const BUILTIN_FLOW = '目前流程：2026.11.12.1（隨附版本）';
const INSTALLING = '正在下載、驗證並安裝更新…';
// How late the fake download host answers where a test looks at a box while
// its call is under way: ample time for the few driver commands in between.
const SLOW_MS = 3000;

// A catalog envelope whose signature does not match its content.
function badlySignedCatalog() {
  const content = JSON.stringify({ schema: 1, kind: 'itineraries', hostApi: 1, sequence: 1, routes: [] });
  return execFileSync(process.execPath, [path.join(ROOT, 'tools', 'sign-envelope.js'), '--break', 'signature-flipped-bit'],
    { input: content, encoding: 'utf8' });
}

describe('update boxes', () => {
  let server;
  let ui;
  let staging;
  let offer;
  const flowBox = async () => (await ui.boxes())[0];
  const updatesBox = async () => (await ui.boxes())[1];
  const button = (box, index) => `main > details:nth-of-type(${box + 1}) button:nth-of-type(${index + 1})`;
  const clickBoxButton = (box, index) => ui.clickSelector(button(box, index));
  const requests = (routePath) => server.requests.filter((r) => r.path === routePath).length;
  const changes = () => ui.driver.executeScript('return window.__changes');

  before(async () => {
    staging = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-pages-updates-'));
    const other = path.join(staging, 'other');
    fs.writeFileSync(other, 'not the bytes the feed offers');
    // An offer whose download does not match its signature, so the install fails.
    offer = appFeed({ version: NEXT, notes: '新版說明', url: `https://localhost${DOWNLOAD_PATH}`, signature: minisignText(other, `version:${NEXT}`) });
    server = await startServer({ port: 443 });
    server.route(CATALOG_FEED, { body: badlySignedCatalog(), delayMs: SLOW_MS });
    server.route(FLOW_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    server.route(DOWNLOAD_PATH, { body: { size: 1000 }, delayMs: SLOW_MS });
    ui = await startPagesApp({
      local: { selectedMemberData: PARTY, selectedTeamName: '山友隊', selectedStartDate: taipeiDate(10) },
      settle: false,
    });
  });
  after(async () => {
    await ui?.quit();
    await server?.close();
    if (staging) fs.rmSync(staging, { recursive: true, force: true });
  });
  beforeEach(() => ui.toMain());

  test('every load shows the flow in use, updates the route list and checks for an application update by itself', async () => {
    // The route-list update is under way, its button disabled. The stored
    // status asked for just before may already have replaced the progress
    // text. The route list waits for the update, so the page is as it starts.
    const during = await updatesBox();
    assert.ok(['正在更新行程清單…', '使用已儲存的行程清單'].includes(during.texts[0]), during.texts[0]);
    assert.equal(during.buttons[0].disabled, true);
    assert.deepEqual(await ui.optionLabels('route-id'), ['正在載入範本…']);
    assert.deepEqual(await ui.state('route-id'), { disabled: true, hidden: false });
    assert.deepEqual(await ui.state('start'), { disabled: true, hidden: false });
    assert.deepEqual(await ui.state('stop'), { disabled: false, hidden: true });

    await ui.mainLoaded();
    assert.deepEqual(await ui.driver.executeScript(() =>
      [...document.querySelector('main').children].slice(-3).map((e) => e.tagName)), ['DETAILS', 'DETAILS', 'FOOTER']);
    assert.deepEqual(await ui.boxes(), [
      {
        open: false, summary: '填表流程更新',
        texts: [`${BUILTIN_FLOW}\n開始填表前會自動檢查流程更新`],
        buttons: [{ text: '檢查更新', disabled: false, hidden: false }, { text: '回復上一版流程', disabled: false, hidden: false }],
      },
      {
        open: false, summary: 'App 與行程更新',
        texts: ['行程簽章驗證失敗', `目前 ${CURRENT}，已是最新版本`],
        buttons: [{ text: '更新行程清單', disabled: false, hidden: false }, { text: '檢查 App 更新', disabled: false, hidden: false },
          { text: '', disabled: false, hidden: true }],
      },
    ]);
    assert.deepEqual([requests(CATALOG_FEED), requests(APP_FEED), requests(FLOW_FEED)], [1, 1, 0]);
    // The refused catalog kept the built-in route list.
    assert.equal(await ui.text('route-count'), '顯示 9 / 9 個行程');
    assert.equal((await ui.state('start')).disabled, false);
  });

  test('a flow check keeps its box busy until its answer, which stays shown; a rollback takes effect at once', async () => {
    server.route(FLOW_FEED, { body: signedFlow({ sequence: 2, version: '2026.12.24.1', script: 'void 0;' }), delayMs: SLOW_MS });
    await clickBoxButton(0, 0);
    let flow = await flowBox();
    assert.equal(flow.texts[0], '正在處理流程更新…');
    assert.deepEqual(flow.buttons.map((b) => b.disabled), [true, true]);
    await clickBoxButton(0, 1); // ignored while busy
    await ui.until(async () => !(await flowBox()).buttons[0].disabled, 'the check');
    flow = await flowBox();
    assert.equal(flow.texts[0], '目前流程：2026.12.24.1\n流程已是最新版本');
    assert.equal(requests(FLOW_FEED), 1);

    await clickBoxButton(0, 1);
    await ui.until(async () => (await flowBox()).texts[0] === `${BUILTIN_FLOW}\n已回復上一版流程；自動更新已暫停`, 'the rollback');
    assert.deepEqual((await flowBox()).buttons.map((b) => b.disabled), [false, false]);
  });

  test('while a run is active every button shows the host\'s refusal and comes back', async () => {
    const record = { active: true, tabId: 1, stage: 'route', runId: '5d0c1f44-1f2e-4a55-8f51-3d7c6b2e9a10', error: null, application: {} };
    assert.deepEqual(await ui.storage('session', 'set', { rozadoFormFiller: record }), { ok: true, value: null });
    const feeds = server.requests.length;
    const cases = [
      [1, 0, 0, '請先停止填表並關閉官方視窗，再更新行程'],
      [0, 0, 0, '請先停止填表並關閉官方視窗，再變更流程版本'],
      [0, 1, 0, '請先停止填表並關閉官方視窗，再變更流程版本'],
    ];
    for (const [box, index, text, refusal] of cases) {
      await clickBoxButton(box, index);
      await ui.until(async () => (await ui.boxes())[box].texts[text] === refusal, `the refusal of ${box}/${index}`);
      assert.ok((await ui.boxes())[box].buttons.every((b) => !b.disabled), `${box}/${index}: the buttons come back`);
    }
    assert.equal(server.requests.length, feeds, 'nothing was fetched');
    assert.deepEqual(await ui.storage('session', 'remove', 'rozadoFormFiller'), { ok: true, value: null });
  });

  test('an offered update survives a failed check; its install asks first, keeps everything busy, and gives everything back when it ends', async () => {
    server.route(APP_FEED, offer);
    await clickBoxButton(1, 1);
    await ui.until(async () => !(await updatesBox()).buttons[2].hidden, 'the offer');
    let updates = await updatesBox();
    assert.equal(updates.texts[1], `目前 ${CURRENT}，新版 ${NEXT}\n新版說明`);
    assert.deepEqual(updates.buttons[2], { text: `下載並安裝 ${NEXT}`, disabled: false, hidden: false });

    server.route(APP_FEED, { status: 500 });
    await clickBoxButton(1, 1);
    await ui.until(async () => (await updatesBox()).texts[1] === '目前無法取得 App 更新，請稍後重試', 'the failed check');
    assert.deepEqual((await updatesBox()).buttons[2], { text: `下載並安裝 ${NEXT}`, disabled: false, hidden: false });

    server.route(APP_FEED, offer);
    assert.equal(await ui.clickSelectorAndAnswer(button(1, 2), false),
      `下載並安裝 ${NEXT}？完成後 App 會重新啟動。請先儲存隊伍資料、停止填表並關閉官方視窗。`);
    assert.equal((await updatesBox()).texts[1], '目前無法取得 App 更新，請稍後重試', 'a cancel changes nothing');
    assert.equal(requests(DOWNLOAD_PATH), 0);

    await ui.driver.executeScript(`window.__changes = 0;
      window.addEventListener('rozado:changed', () => { window.__changes += 1; });`);
    // The first install fails at its signature (after a slow download) and
    // keeps the offer; by the second the feed offers nothing any more (it
    // answers slowly), and the host's answer is shown as a check's: the
    // withdrawn version is no longer offered. After either, start is enabled
    // exactly when the page's own rules allow it.
    const offered = { text: `下載並安裝 ${NEXT}`, disabled: false, hidden: false };
    const cases = [
      ['a failed install, the party ready', offer, '山友隊', '更新下載、驗證或安裝失敗；原版本仍可使用', offered, false],
      ['an install the feed no longer offers, no team name', { status: 204, delayMs: SLOW_MS }, '',
        `目前 ${CURRENT}，已是最新版本`, { text: '', disabled: false, hidden: true }, true],
    ];
    for (const [name, feed, teamName, after, installButton, startDisabled] of cases) {
      server.route(APP_FEED, feed);
      await ui.set('team-name', teamName);
      assert.equal((await ui.state('start')).disabled, startDisabled, `${name}: start before`);
      const changesBefore = await changes();
      await ui.clickSelectorAndAnswer(button(1, 2), true);
      updates = await updatesBox();
      assert.equal(updates.texts[1], INSTALLING, name);
      assert.deepEqual(updates.buttons.map((b) => b.disabled), [true, true, true], name);
      assert.equal((await ui.state('start')).disabled, true, `${name}: start during the install`);

      await ui.until(async () => !(await updatesBox()).buttons[1].disabled, `${name}: the install to end`, 15000);
      updates = await updatesBox();
      assert.equal(updates.texts[1], after, name);
      assert.deepEqual(updates.buttons.map((b) => b.disabled), [false, false, false], name);
      assert.deepEqual(updates.buttons[2], installButton, name);
      await ui.until(async () => (await changes()) === changesBefore + 1, `${name}: the page's own change notice`);
      await ui.until(async () => (await ui.state('start')).disabled === startDisabled, `${name}: start after the install`);
      if (name.startsWith('a failed')) {
        assert.equal(requests(DOWNLOAD_PATH), 1, 'the download was made');
        await ui.driver.executeScript(() => document.querySelectorAll('main > details').forEach((box) => { box.open = true; }));
        await ui.screenshot('main-update-boxes');
      }
    }
    assert.equal(requests(DOWNLOAD_PATH), 1, 'nothing was downloaded for an update no longer offered');
  });
});
