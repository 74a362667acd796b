'use strict';
// The main window page in the real web engine: route search, filter and sort,
// the itinerary preview, readiness, the run's status line, start, stop, clear.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPages } = require('./pages-preview/harness.js');
const { PARTY, taipeiDate } = require('./pages-preview/party.js');

const DEFAULT_ROUTE = 'vadoro-main-two-days';

// Routes that differ only where a sort or filter must tell them apart.
function route(id, label, numOfDays) {
  return { id, label, org: '雪霸國家公園管理處', route: `${label}線`, numOfDays,
    plan: Array.from({ length: numOfDays }, () => ({ spots: [`${label}營地`] })) };
}
const SORT_ROUTES = [route('r10', 'Route 10', 2), route('beta', 'Beta', 3), route('r2', 'Route 2', 2), route('alpha', 'Alpha', 1)];

describe('main window page', () => {
  let pages;
  before(async () => {
    pages = await openPages();
  });
  after(async () => {
    await pages?.close();
  });

  test('with nothing saved it selects the default route and keeps start disabled', async () => {
    await pages.open('popup.html');
    assert.equal(await pages.value('route-id'), DEFAULT_ROUTE);
    assert.equal(await pages.value('team-name'), '');
    assert.equal(await pages.value('start-date'), '');
    assert.equal(await pages.text('member-status'), '尚未完成隊員資料');
    assert.equal(await pages.text('route-count'), '顯示 9 / 9 個行程');
    assert.deepEqual(await pages.state('start'), { disabled: true, hidden: false });
    assert.deepEqual(await pages.state('stop'), { disabled: false, hidden: true });
    assert.deepEqual(await pages.state('route-id'), { disabled: false, hidden: false });
    assert.equal(await pages.text('status'), '');
    assert.deepEqual(await pages.optionLabels('route-days'), ['全部天數', '1 天', '2 天', '3 天']);
    await pages.screenshot('main-first-load');
  });

  test('search covers labels, offices, route texts and every day of the plan, but not ids or destinations', async () => {
    await pages.open('popup.html', { local: { selectedMemberData: PARTY, selectedTeamName: '山友隊', selectedStartDate: taipeiDate(10) } });
    const cases = [
      ['南華山', ['奇萊南華兩天一夜']], // a spot of the second day only
      ['奇萊主峰', ['奇萊主北兩天一夜', '奇萊主北三天兩夜']],
      ['(4級)', ['大劍兩天一夜']],
      ['  桃山單日  ', ['桃山單日往返']],
      ['玉山群峰', []], // a destination, nowhere else
      ['vadoro', []],
    ];
    for (const [query, labels] of cases) {
      await pages.set('route-search', query);
      const shown = labels.length ? labels : ['沒有符合條件的行程'];
      assert.deepEqual(await pages.optionLabels('route-id'), shown, query);
      assert.equal(await pages.text('route-count'), `顯示 ${labels.length} / 9 個行程`, query);
    }
    // Nothing visible: nothing to choose and nothing to start.
    assert.equal(await pages.text('itinerary'), '');
    assert.equal((await pages.state('route-id')).disabled, true);
    assert.equal((await pages.state('start')).disabled, true);

    await pages.set('route-search', '');
    assert.equal(await pages.value('route-id'), DEFAULT_ROUTE);
    assert.equal((await pages.state('start')).disabled, false);
  });

  test('the day filter and the three sorts, names compared by their numbers', async () => {
    await pages.open('popup.html', { routes: SORT_ROUTES });
    // The remembered default route is not in this list: the first visible one is chosen.
    assert.equal(await pages.value('route-id'), 'alpha');
    const cases = [
      ['days-asc', '', ['Alpha', 'Route 2', 'Route 10', 'Beta']],
      ['days-desc', '', ['Beta', 'Route 2', 'Route 10', 'Alpha']],
      ['name', '', ['Alpha', 'Beta', 'Route 2', 'Route 10']],
      ['name', '2', ['Route 2', 'Route 10']],
      ['days-desc', '3', ['Beta']],
    ];
    for (const [sort, days, labels] of cases) {
      await pages.set('route-sort', sort);
      await pages.set('route-days', days);
      assert.deepEqual(await pages.optionLabels('route-id'), labels, `${sort} / ${days || 'all'}`);
      assert.equal(await pages.text('route-count'), `顯示 ${labels.length} / 4 個行程`);
    }

    // A filter that hides the chosen route shows the first visible one; the
    // choice comes back when the filter lets it through again.
    await pages.set('route-days', '');
    await pages.set('route-id', 'r10');
    await pages.set('route-days', '1');
    assert.equal(await pages.value('route-id'), 'alpha');
    await pages.set('route-days', '');
    assert.equal(await pages.value('route-id'), 'r10');
  });

  test('a route with a notice shows it between the office and the days', async () => {
    await pages.open('popup.html');
    await pages.set('route-id', 'qilai-south-nanhua-two-days');
    const lines = await pages.driver.executeScript(() =>
      [...document.getElementById('itinerary').children].map((e) => [e.tagName, e.className, e.textContent]));
    assert.deepEqual(lines, [
      ['DIV', '', '太魯閣國家公園管理處'],
      ['P', 'hint', '本範本辦理奇萊南峰入園；天池山莊住宿需另行申請。'],
      ['DIV', '', '第 1 天：屯原登山口 → 天池山莊'],
      ['DIV', '', '第 2 天：奇萊南峰 → 南華山 → 天池山莊 → 屯原登山口'],
    ]);
  });

  test('the status line and the controls follow the workflow record', async () => {
    await pages.open('popup.html', { local: { selectedMemberData: PARTY, selectedTeamName: '山友隊', selectedStartDate: taipeiDate(10) } });
    const record = (fields) => ({ active: false, tabId: 1, stage: 'route', runId: '1b4e28ba-2fa1-41d2-883f-0016d3cca427', error: null, application: null, ...fields });
    const cases = [
      ['active', record({ active: true, stage: 'people', application: {} }), '填表進行中；若停在注意事項，請閱讀並手動同意。', true],
      ['done', record({ stage: 'done' }), '草稿資料已填妥，尚未儲存。請在官方頁面核對、完成 reCAPTCHA 並儲存草稿。', false],
      ['failed', record({ stage: 'error', error: { stage: 'itinerary', stageLabel: '填寫每日行程', reason: '找不到入園日期' } }),
        '填表已停止：填寫每日行程\n找不到入園日期\n可在官方頁面繼續手動填寫。', false],
      ['ended without outcome', record({ stage: 'final' }), '', false],
    ];
    for (const [name, value, text, running] of cases) {
      await pages.hostWrites('session', { rozadoFormFiller: value });
      await pages.until(async () => (await pages.text('status')) === text, `the ${name} status`);
      assert.equal((await pages.state('stop')).hidden, !running, name);
      for (const id of ['start', 'route-id', 'route-search', 'route-days', 'route-sort']) {
        assert.equal((await pages.state(id)).disabled, running, `${name}: ${id}`);
      }
      if (name === 'active') await pages.screenshot('main-during-run');
    }
  });

  test('a typed team name survives a reload caused elsewhere, while readiness follows the saved party', async () => {
    await pages.open('popup.html', { local: { selectedTeamName: '舊隊名' } });
    assert.equal(await pages.value('team-name'), '舊隊名');
    await pages.set('team-name', '新隊名');
    await pages.hostWrites('local', { selectedMemberData: PARTY });
    await pages.until(async () => (await pages.text('member-status')) === '已準備 2 位成員（含領隊）與 1 位留守人', 'readiness');
    assert.equal(await pages.value('team-name'), '新隊名');
  });

  test('start saves the choices and shows a refusal; stop ends the run', async () => {
    const startDate = taipeiDate(10);
    await pages.open('popup.html', { local: { selectedMemberData: PARTY } });
    await pages.set('team-name', '  山友隊  ');
    await pages.set('start-date', taipeiDate(-1));
    assert.equal((await pages.state('start')).disabled, false);

    // A day before today can be typed despite the minimum; the run refuses it.
    await pages.click('start');
    await pages.until(async () => (await pages.text('status')) === '請選擇今天之後的有效入園日期', 'the refusal');
    assert.equal((await pages.state('start')).disabled, false);

    await pages.set('start-date', startDate);
    await pages.click('start');
    await pages.until(async () => !(await pages.state('stop')).hidden, 'the run to start');
    const { local, session } = await pages.stored();
    assert.equal(local.selectedTeamName, '山友隊');
    assert.equal(local.selectedStartDate, startDate);
    assert.equal(local.selectedRouteId, DEFAULT_ROUTE);
    assert.equal(session.rozadoFormFiller.active, true);
    assert.equal(session.rozadoFormFiller.application.teamName, '山友隊');
    assert.equal((await pages.state('start')).disabled, true);
    assert.equal(await pages.text('status'), '填表進行中；若停在注意事項，請閱讀並手動同意。');

    await pages.click('stop');
    await pages.until(async () => (await pages.text('status')) === '已停止。官方頁面可繼續手動填寫。', 'the stop');
    assert.equal((await pages.stored()).session.rozadoFormFiller, undefined);
    assert.equal((await pages.state('stop')).hidden, true);
    assert.equal((await pages.state('start')).disabled, false);
  });

  test('clear asks first, then empties the saved data and resets the form', async () => {
    const saved = { selectedMemberData: PARTY, selectedTeamName: '山友隊', selectedStartDate: taipeiDate(10), selectedRouteId: 'dajian-two-days' };
    await pages.open('popup.html', { local: saved });
    assert.equal(await pages.value('route-id'), 'dajian-two-days');

    const question = await pages.clickAndAnswer('clear', false);
    assert.equal(question, '清除本機儲存的隊員、留守人、隊名與日期，並停止填表？已填入官方網站的資料不會被刪除。');
    assert.deepEqual((await pages.stored()).local, saved);

    await pages.clickAndAnswer('clear', true);
    await pages.until(async () => (await pages.text('status')) === '本機資料已清除。', 'the clear');
    assert.deepEqual((await pages.stored()).local, {});
    assert.equal(await pages.value('team-name'), '');
    assert.equal(await pages.value('start-date'), '');
    assert.equal(await pages.value('route-id'), DEFAULT_ROUTE);
    assert.equal(await pages.text('member-status'), '尚未完成隊員資料');
  });
});
