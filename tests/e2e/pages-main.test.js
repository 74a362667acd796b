'use strict';
// The main window page in the real application, from a first start with
// nothing saved: route search, filter and sort, the itinerary preview,
// readiness, the status line that follows the workflow record, a run through
// the fake official site with its start, refusals and stop, clear, the links
// to the maker's pages, and a route list replaced by a signed catalog from the
// fake download host. One application serves the whole file, in order.
const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startPagesApp, PARTY, taipeiDate, MAIN_PAGE, EDITOR_PAGE } = require('./lib/pages');
const { switchToWindow, invoke, ROOT, BUILD } = require('./lib/app');
const { startServer } = require('../server');
const { createOfficialSite } = require('../server/official-site');
const { FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');

const DEFAULT_ROUTE = 'vadoro-main-two-days';
const ACTIVE_TEXT = '填表進行中；若停在注意事項，請閱讀並手動同意。';
const DONE_TEXT = '草稿資料已填妥，尚未儲存。請在官方頁面核對、完成 reCAPTCHA 並儲存草稿。';
const RUN_CONTROLS = ['start', 'route-id', 'route-search', 'route-days', 'route-sort'];

// A signed catalog whose labels differ only where a sort or filter must tell them apart.
function numberedCatalog() {
  const route = (id, label, numOfDays) => ({
    id, label, org: '雪霸國家公園管理處', route: `${label}線`, numOfDays,
    plan: Array.from({ length: numOfDays }, (_, day) => ({ spots: [`${label}第${day + 1}營地`] })),
  });
  const routes = [route('r10', 'Route 10', 2), route('beta', 'Beta', 3), route('r2', 'Route 2', 2), route('alpha', 'Alpha', 1)];
  const content = JSON.stringify({ schema: 1, kind: 'itineraries', hostApi: 1, sequence: 1, routes });
  return execFileSync(process.execPath, [path.join(ROOT, 'tools', 'sign-envelope.js')], { input: content, encoding: 'utf8' });
}

describe('main window page', () => {
  let server;
  let ui;
  const helper = (request) => invoke(ui.driver, 'helper', { request });
  const windows = async () => (await ui.driver.getAllWindowHandles()).length;
  async function statusIs(text, what, timeoutMs) {
    try {
      await ui.until(async () => (await ui.text('status')) === text, what, timeoutMs);
    } catch (error) {
      error.message += `; the status line reads ${JSON.stringify(await ui.text('status'))}`;
      throw error;
    }
  }
  async function closeOfficialWindow() {
    assert.deepEqual(await helper({ method: 'close' }), { ok: true, value: null });
    await ui.until(async () => (await windows()) === 1, 'the official window to close');
  }

  before(async () => {
    server = await startServer({ port: 443, mounts: [createOfficialSite().handler] });
    server.route(CATALOG_FEED, { status: 404 });
    server.route(FLOW_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    ui = await startPagesApp();
  });
  after(async () => {
    await ui?.quit();
    await server?.close();
  });
  beforeEach(() => ui.toMain());

  test('with nothing saved the first load selects the default route, leaves the inputs empty and keeps start disabled', async () => {
    assert.equal(await ui.value('route-id'), DEFAULT_ROUTE);
    assert.equal(await ui.value('team-name'), '');
    assert.equal(await ui.value('start-date'), '');
    assert.equal(await ui.driver.executeScript("return document.getElementById('start-date').min"), taipeiDate(0));
    assert.equal(await ui.text('member-status'), '尚未完成隊員資料');
    assert.equal(await ui.text('route-count'), '顯示 9 / 9 個行程');
    assert.deepEqual(await ui.optionLabels('route-days'), ['全部天數', '1 天', '2 天', '3 天']);
    assert.deepEqual(await ui.state('start'), { disabled: true, hidden: false });
    assert.deepEqual(await ui.state('stop'), { disabled: false, hidden: true });
    assert.deepEqual(await ui.state('route-id'), { disabled: false, hidden: false });
    assert.equal(await ui.text('status'), '');
    assert.equal(await ui.driver.executeScript("return getComputedStyle(document.getElementById('status')).display"), 'none');
    await ui.screenshot('main-first-load');
  });

  test('typed team name and date survive the reload that a storage write causes, while readiness follows the saved party', async () => {
    await ui.set('team-name', '  山友隊  ');
    await ui.set('start-date', taipeiDate(10));
    assert.equal((await ui.state('start')).disabled, true, 'no party yet');
    assert.deepEqual(await ui.storage('local', 'set', { selectedMemberData: PARTY }), { ok: true, value: null });
    await ui.until(async () => (await ui.text('member-status')) === '已準備 2 位成員（含領隊）與 1 位留守人', 'readiness');
    assert.equal(await ui.value('team-name'), '  山友隊  ');
    assert.equal(await ui.value('start-date'), taipeiDate(10));
    assert.equal((await ui.state('start')).disabled, false);
  });

  test('search covers labels, offices, route texts and every day of the plan, and a search that hides everything leaves nothing to start', async () => {
    const cases = [
      ['南華山', ['奇萊南華兩天一夜']], // a spot of the second day only
      ['奇萊主峰', ['奇萊主北兩天一夜', '奇萊主北三天兩夜']],
      ['(4級)', ['大劍兩天一夜']],
      ['  桃山單日  ', ['桃山單日往返']],
      ['太魯閣', ['奇萊主北兩天一夜', '奇萊南華兩天一夜', '奇萊主北三天兩夜']],
      ['玉山群峰', []], // a destination, nowhere else
      ['vadoro', []], // an id
    ];
    for (const [query, labels] of cases) {
      await ui.set('route-search', query);
      assert.deepEqual(await ui.optionLabels('route-id'), labels.length ? labels : ['沒有符合條件的行程'], query);
      assert.equal(await ui.text('route-count'), `顯示 ${labels.length} / 9 個行程`, query);
    }
    assert.equal(await ui.value('route-id'), '');
    assert.equal(await ui.text('itinerary'), '');
    assert.equal((await ui.state('route-id')).disabled, true);
    assert.equal((await ui.state('start')).disabled, true);

    await ui.set('route-search', '');
    assert.equal(await ui.value('route-id'), DEFAULT_ROUTE);
    assert.equal((await ui.state('start')).disabled, false);
  });

  test('the preview shows the office, a route\'s notice, then the days; a filter that hides the chosen route shows the first one it lets through', async () => {
    const preview = () => ui.driver.executeScript(() =>
      [...document.getElementById('itinerary').children].map((e) => [e.tagName, e.className, e.textContent]));
    await ui.set('route-id', 'qilai-south-nanhua-two-days');
    assert.deepEqual(await preview(), [
      ['DIV', '', '太魯閣國家公園管理處'],
      ['P', 'hint', '本範本辦理奇萊南峰入園；天池山莊住宿需另行申請。'],
      ['DIV', '', '第 1 天：屯原登山口 → 天池山莊'],
      ['DIV', '', '第 2 天：奇萊南峰 → 南華山 → 天池山莊 → 屯原登山口'],
    ]);
    await ui.set('route-days', '1');
    assert.equal(await ui.value('route-id'), 'taoshan-day-hike');
    assert.deepEqual(await preview(), [
      ['DIV', '', '雪霸國家公園管理處'],
      ['DIV', '', '第 1 天：武陵四秀登山口 → 桃山登山口 → 桃山 → 桃山登山口 → 武陵四秀登山口'],
    ]);
    await ui.set('route-days', '');
    assert.equal(await ui.value('route-id'), 'qilai-south-nanhua-two-days');
    await ui.set('route-id', DEFAULT_ROUTE);
  });

  test('the status line and the controls follow the workflow record in the session area', async () => {
    const record = (fields) => ({ active: false, tabId: 1, stage: 'route', runId: '1b4e28ba-2fa1-41d2-883f-0016d3cca427', error: null, application: null, ...fields });
    const cases = [
      ['active', record({ active: true, stage: 'people', application: {} }), ACTIVE_TEXT, true],
      ['done', record({ stage: 'done' }), DONE_TEXT, false],
      ['failed', record({ stage: 'error', error: { stage: 'itinerary', stageLabel: '填寫每日行程', reason: '找不到入園日期' } }),
        '填表已停止：填寫每日行程\n找不到入園日期\n可在官方頁面繼續手動填寫。', false],
      ['ended without an outcome', record({ stage: 'final' }), '', false],
    ];
    for (const [name, value, text, running] of cases) {
      assert.deepEqual(await ui.storage('session', 'set', { rozadoFormFiller: value }), { ok: true, value: null }, name);
      await statusIs(text, `the ${name} status`);
      assert.equal((await ui.state('stop')).hidden, !running, name);
      for (const id of RUN_CONTROLS) assert.equal((await ui.state(id)).disabled, running, `${name}: ${id}`);
    }
    // A failure keeps its lines apart on the screen.
    assert.deepEqual(await ui.storage('session', 'set', { rozadoFormFiller: cases[2][1] }), { ok: true, value: null });
    await statusIs(cases[2][2], 'the failed status again');
    assert.equal(await ui.driver.executeScript("return getComputedStyle(document.getElementById('status')).whiteSpace"), 'pre-wrap');
    assert.deepEqual(await ui.storage('session', 'remove', 'rozadoFormFiller'), { ok: true, value: null });
    await statusIs('', 'the status to clear');
    assert.equal(await ui.value('team-name'), '  山友隊  ', 'none of these loads touched the typed name');
  });

  test('a run starts with the saved choices, its status follows the flow to the filled draft, and a second start is refused while its window is open', async () => {
    // A day before today can be typed despite the minimum; the run refuses it.
    await ui.set('start-date', taipeiDate(-1));
    await ui.click('start');
    await statusIs('請選擇今天之後的有效入園日期', 'the refusal of the date');
    assert.equal((await ui.state('start')).disabled, false);
    assert.equal(await windows(), 1);

    const startDate = taipeiDate(10);
    await ui.set('start-date', startDate);
    await ui.click('start');
    await statusIs(ACTIVE_TEXT, 'the run to start');
    assert.equal((await ui.state('stop')).hidden, false);
    for (const id of RUN_CONTROLS) assert.equal((await ui.state(id)).disabled, true, id);
    await ui.screenshot('main-during-run');
    const saved = ui.readTeam();
    assert.deepEqual([saved.selectedTeamName, saved.selectedStartDate, saved.selectedRouteId], ['山友隊', startDate, DEFAULT_ROUTE]);

    await statusIs(DONE_TEXT, 'the run to end', 90000);
    assert.equal((await ui.state('stop')).hidden, true);
    assert.equal((await ui.state('start')).disabled, false);
    await switchToWindow(ui.driver, (url) => url.startsWith('https://localhost/'));
    assert.equal(await ui.driver.getCurrentUrl(), 'https://localhost/apply_4.aspx');
    await ui.screenshot('official-after-run');
    await ui.toMain();

    await ui.click('start');
    await statusIs('請先關閉之前的官方申請視窗', 'the refusal of a second window');
    assert.equal((await ui.state('start')).disabled, false);
    // Closing the official window empties the session, and the line clears.
    await closeOfficialWindow();
    await statusIs('', 'the status to clear');
  });

  test('stop ends a running run and says where to go on', async () => {
    await ui.click('start');
    await statusIs(ACTIVE_TEXT, 'the run to start');
    await ui.click('stop');
    await statusIs('已停止。官方頁面可繼續手動填寫。', 'the stop');
    assert.deepEqual(await ui.storage('session', 'get', 'rozadoFormFiller'), { ok: true, value: {} });
    assert.equal((await ui.state('stop')).hidden, true);
    assert.equal((await ui.state('start')).disabled, false);
    await closeOfficialWindow();
  });

  test('clear asks first, then empties team.json and brings the form back to its first state', async () => {
    await ui.set('route-id', 'dajian-two-days');
    const before = fs.readFileSync(ui.teamFile, 'utf8');
    assert.equal(await ui.clickAndAnswer('clear', false),
      '清除本機儲存的隊員、留守人、隊名與日期，並停止填表？已填入官方網站的資料不會被刪除。');
    assert.equal(fs.readFileSync(ui.teamFile, 'utf8'), before);
    assert.equal(await ui.value('route-id'), 'dajian-two-days');

    await ui.clickAndAnswer('clear', true);
    await statusIs('本機資料已清除。', 'the clear');
    assert.equal(fs.readFileSync(ui.teamFile, 'utf8'), '{}');
    assert.equal(await ui.value('team-name'), '');
    assert.equal(await ui.value('start-date'), '');
    assert.equal(await ui.value('route-id'), DEFAULT_ROUTE);
    assert.equal(await ui.text('member-status'), '尚未完成隊員資料');
    assert.equal((await ui.state('start')).disabled, true);
  });

  test('the product and privacy links of both pages open in the system browser, and neither page leaves its place', async () => {
    const opened = () => (fs.existsSync(ui.app.openLog) ? fs.readFileSync(ui.app.openLog, 'utf8').split('\n').slice(0, -1) : []);
    // The maker's web domain as the build under test was configured.
    const cache = fs.readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8');
    const domain = cache.match(/^QV_MAKER_WEB_DOMAIN:\w+=(.*)$/m)[1];
    const links = [`https://${domain}/velstane`, `https://${domain}/velstane/privacy`];
    const clickLinks = async (container) => {
      for (const href of links) await ui.clickSelector(`${container} a[href="${href}"]`);
    };
    await clickLinks('footer');
    await ui.until(() => opened().length === 2, 'the main page\'s links to open');
    assert.equal(await ui.driver.getCurrentUrl(), MAIN_PAGE);
    await ui.openEditor();
    await clickLinks('nav');
    await ui.until(() => opened().length === 4, 'the team editor\'s links to open');
    assert.equal(await ui.driver.getCurrentUrl(), EDITOR_PAGE);
    assert.deepEqual(opened(), [...links, ...links]);
  });

  test('a route list from the download host replaces the built-in one at once; the sorts compare the numbers in names by value', async () => {
    server.route(CATALOG_FEED, { body: numberedCatalog() });
    await ui.clickSelector('main > details:nth-of-type(2) button');
    await ui.until(async () => (await ui.text('route-count')) === '顯示 4 / 4 個行程', 'the new route list');
    assert.equal((await ui.boxes())[1].texts[0], '行程清單已是最新版');
    // The remembered default route is not in this list: the first visible one is chosen.
    assert.equal(await ui.value('route-id'), 'alpha');
    assert.deepEqual(await ui.optionLabels('route-days'), ['全部天數', '1 天', '2 天', '3 天']);
    const cases = [
      ['days-asc', '', ['Alpha', 'Route 2', 'Route 10', 'Beta']],
      ['days-desc', '', ['Beta', 'Route 2', 'Route 10', 'Alpha']],
      ['name', '', ['Alpha', 'Beta', 'Route 2', 'Route 10']],
      ['name', '2', ['Route 2', 'Route 10']],
      ['days-desc', '3', ['Beta']],
    ];
    for (const [sort, days, labels] of cases) {
      await ui.set('route-sort', sort);
      await ui.set('route-days', days);
      assert.deepEqual(await ui.optionLabels('route-id'), labels, `${sort} / ${days || 'all'}`);
      assert.equal(await ui.text('route-count'), `顯示 ${labels.length} / 4 個行程`);
    }
    // A search by the second day's spot of one of them.
    await ui.set('route-days', '');
    await ui.set('route-search', 'route 10第2營地');
    assert.deepEqual(await ui.optionLabels('route-id'), ['Route 10']);
  });
});
