'use strict';
// How a run of the form-filling flow fails, stops or does not start on the
// fake official site: the error record, the panel, and what was not written.
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./lib/flow-harness');
const { SEVERAL, application } = require('./lib/flow-fixtures');

let h;
before(async () => { h = await startHarness(); });
after(async () => { if (h) await h.close(); });

const stageText = (label) => `Tarnwick · ${label}\n停止填表：點工具列的Tarnwick → 停止填表`;
const later = (site) => site.options.dates[2].date;
// Waits until the page has called the host n more times than before.
const callsAfter = (site, before, n) => h.waitUntil(() => site.session.requests.length >= before + n, 20000, 'the page to call the host');

describe('a failing step ends the run with the error record and the failure text', () => {
  const cases = [
    {
      name: 'an office shown only as a link is not chosen',
      app: (site) => ({ ...application('common', SEVERAL, { startDate: later(site) }), org: '壽山國家自然公園管理處', route: '壽山步道' }),
      error: { stage: 'route', stageLabel: '選擇申請路線', reason: '找不到：管理處：壽山國家自然公園管理處' },
    },
    {
      name: 'a route text that only another office\'s hidden list holds',
      app: (site) => ({ ...application('common', SEVERAL, { startDate: later(site) }), route: '奇萊南峰' }),
      error: { stage: 'route', stageLabel: '選擇申請路線', reason: '找不到：雪霸國家公園管理處 / 奇萊南峰 的進入申請連結' },
    },
    {
      name: 'a notice box that the site keeps closed',
      site: { noticesLocked: true }, start: { stage: 'agreements', page: '/apply_1_2.aspx?route=xueshan-main' },
      error: { stage: 'agreements', stageLabel: '閱讀官方注意事項', reason: '注意事項尚未開放勾選，請先在官方頁面點閱相關說明後再繼續。' },
      writes: ['error'],
      page: 'return [location.pathname, document.getElementById("con_chkNotice1").checked]', pageState: ['/apply_1_2.aspx', true],
    },
    {
      name: 'a start date that the site does not offer names the offered range',
      site: {
        routeId: 'xueshan-main',
        dates: [{ date: '2030-01-01', full: true }, { date: '2030-01-02' }, { date: '2030-01-05' }, { date: '2030-01-09' }, { date: '2030-01-10', full: true }],
      },
      app: () => application('common', SEVERAL, { startDate: '2030-02-01' }),
      start: { stage: 'itinerary', page: '/apply_2.aspx' },
      error: { stage: 'itinerary', stageLabel: '填寫每日行程', reason: '入園日期 2030-02-01 不在官方目前可選日期內（2030-01-02 至 2030-01-09），請更改日期後重試。' },
      writes: ['error'],
    },
    {
      name: 'a consent box that the site keeps closed fails before any field is filled',
      site: { routeId: 'xueshan-main', consentDisabled: true }, start: { stage: 'people', page: '/apply_3.aspx' },
      error: { stage: 'people', stageLabel: '填寫成員資料', reason: '個人資料委託蒐集同意尚未開放勾選，請在官方頁面確認後再繼續。' },
      writes: ['error'],
      page: 'return document.getElementById("con_apply_name").value', pageState: '',
    },
    {
      name: 'the party page shown again after its submit fails the final check',
      site: { routeId: 'xueshan-main', partyRepeat: 1 }, start: { stage: 'people', page: '/apply_3.aspx' },
      error: { stage: 'final', stageLabel: '檢查資料', reason: '官方網站仍停在成員資料頁，請檢查欄位與驗證訊息後手動繼續' },
      writes: ['final', 'error'],
      page: 'return location.pathname', pageState: '/apply_3.aspx',
    },
    {
      name: 'a refusal by the host is the reason, word for word',
      site: {}, start: { stage: 'agreements', page: '/apply_1_2.aspx?route=xueshan-main' },
      refuse: (record) => (record.stage === 'itinerary' ? '隊伍資料過大' : null),
      error: { stage: 'agreements', stageLabel: '閱讀官方注意事項', reason: '隊伍資料過大' },
      writes: ['error'],
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const site = h.useSite(c.site);
      site.session.refuse = c.refuse || null;
      const app = c.app ? c.app(site) : application('common', SEVERAL, { startDate: later(site) });
      const first = await h.startRun(app, c.start);
      await h.endsInError(first, c.error, c.writes);
      if (c.page) assert.deepEqual(await h.driver.executeScript(c.page), c.pageState);
    });
  }
});

test('a stop while a step waits: the old page writes nothing, the reloaded page stays idle', async () => {
  // The office's list comes late, so the route step is still waiting for it.
  const site = h.useSite({ delays: { list: 3000 } });
  await h.startRun(application('common', SEVERAL, { startDate: later(site) }));
  await h.panelShows(stageText('選擇申請路線'));
  // The main window's stop: the record goes, then the page is reloaded.
  site.session.removeRecord();
  // The link turns up; the step reads the record for its write and finds none,
  // and the runner reads it once more before it gives up.
  await callsAfter(site, site.session.requests.length, 2);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(site.session.writes, []);
  assert.equal(site.session.record(), undefined);
  const left = await h.panel();
  assert.equal(left.text, stageText('選擇申請路線'));
  assert.equal(left.path, '/apply_1.aspx', 'the application link was clicked');

  const calls = site.session.requests.length;
  await h.driver.navigate().refresh();
  await callsAfter(site, calls, 2); // the probe and the runner's read
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await h.panel(), null);
  assert.deepEqual(site.session.writes, []);
});

test('a run replaced while a step waits: the old page neither writes into the new run nor marks it failed', async () => {
  const site = h.useSite({ delays: { list: 3000 } });
  const first = await h.startRun(application('common', SEVERAL, { startDate: later(site) }));
  await h.panelShows(stageText('選擇申請路線'));
  const newer = { ...first, runId: '00000000-0000-4000-8000-000000000000' };
  site.session.setRecord(newer);
  await callsAfter(site, site.session.requests.length, 2);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(site.session.writes, []);
  assert.deepEqual(site.session.record(), newer);
  assert.equal((await h.panel()).text, stageText('選擇申請路線'));
});

test('without agreeing on the user\'s behalf, the notices are ticked and 同意 is left to the user', async () => {
  const site = h.useSite({ test: { autoAgree: false } });
  await h.startRun(application('common', SEVERAL, { startDate: later(site) }),
    { stage: 'agreements', page: '/apply_1_2.aspx?route=xueshan-main' });
  await h.waitUntil(() => site.session.writes.length === 1, 20000, 'the stage write');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(site.session.record().stage, 'itinerary');
  assert.deepEqual(await h.driver.executeScript(
    'return [location.pathname, con_chkNotice1.checked, con_chkNotice2.checked]'), ['/apply_1_2.aspx', true, true]);
  // The user agrees; the next page goes on with the itinerary.
  await h.driver.executeScript('document.querySelector(\'input[value="同意"]\').click()');
  await h.panelShows(stageText('填寫每日行程'));
  assert.equal((await h.panel()).path, '/apply_2.aspx');
});

describe('the runner leaves a page alone that is not its run\'s', () => {
  const cases = [
    ['no record', () => null],
    ['an ended record', (record) => ({ ...record, active: false, stage: 'done', application: null })],
    ['a record whose active is not the boolean true', (record) => ({ ...record, active: 'true' })],
    ['another tab\'s record', (record) => ({ ...record, tabId: 2 })],
  ];
  for (const [name, change] of cases) {
    test(name, async () => {
      const site = h.useSite();
      const record = change({ active: true, tabId: 1, stage: 'route', runId: '11111111-1111-4111-8111-111111111111', error: null,
        application: application('common', SEVERAL, { startDate: later(site) }) });
      if (record) site.session.setRecord(record);
      await h.driver.get(`${h.ORIGIN}/apply_1.aspx`);
      await callsAfter(site, 0, 2);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await h.panel(), null);
      assert.deepEqual(site.session.writes, []);
      assert.deepEqual(site.session.record(), record || undefined);
    });
  }
});

describe('a flow that cannot start shows the alert panel', () => {
  test('without the shim: nothing is written', async () => {
    const site = h.useSite({ test: { page: 'bare' } });
    const first = await h.startRun(application('common', SEVERAL, { startDate: later(site) }));
    const panel = await h.panelShows((text) => text.startsWith('原生填表橋接無法啟動：'));
    assert.match(panel.text, /^原生填表橋接無法啟動：ReferenceError: .*rozadoChrome/);
    assert.equal(panel.role, 'alert');
    assert.equal(panel.style, null);
    assert.deepEqual(site.session.requests, []);
    assert.deepEqual(site.session.record(), first);
  });
  test('with the host answering but a part failing to install: the active record is marked failed', async () => {
    const site = h.useSite({ test: { page: 'noChrome' } });
    const first = await h.startRun(application('common', SEVERAL, { startDate: later(site) }), { stage: 'people', page: '/apply_3.aspx' });
    const record = await h.waitForEnd();
    const panel = await h.panel();
    assert.match(panel.text, /^原生填表橋接無法啟動：ReferenceError: .*chrome/);
    assert.equal(panel.role, 'alert');
    assert.equal(panel.style, null);
    const reason = panel.text.slice('原生填表橋接無法啟動：'.length);
    assert.deepEqual(record, { ...first, active: false, stage: 'error', application: null,
      error: { stage: 'people', stageLabel: '啟動填表流程', reason } });
    // No step ran: the party page is as the site sent it.
    assert.equal(await h.driver.executeScript('return document.getElementById("con_chkAgent").checked'), false);
  });
});
