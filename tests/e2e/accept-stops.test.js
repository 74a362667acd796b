'use strict';
// A run stopped from the main window in the middle of each stage: the main
// window shows no run at once, the official page is loaded again and stays
// idle there, and nothing more reaches the site. Each stage is caught while
// its step waits for the site (a list, options or districts that come late)
// or while the request that leaves its page is held back at the server.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startRunHarness, readTeamFile, OFFICIAL, TITLES } = require('./lib/run-harness');
const { ROOT } = require('./lib/app');
const { closeWindowTitled } = require('./lib/x11');
const { LEADER, WATCHER } = require('./lib/acceptance-party');

const STOPPED = '已停止。官方頁面可繼續手動填寫。';
const stageText = (label) => `Tarnwick · ${label}\n停止填表：點工具列的Tarnwick → 停止填表`;
const LATE = 8000;

describe('a stop in the middle of each stage', () => {
  let h;
  before(async () => {
    h = await startRunHarness();
    await h.mainReady();
    await h.enterParty({ leader: LEADER, others: [], watcher: WATCHER });
  });
  after(async () => { await h?.close(); });

  test('a start writes the run\'s first record, then opens the official window on the start page', async () => {
    // The start page is held back, so the flow cannot move the record on.
    const site = h.useSite();
    const opened = h.hold(({ method, path: page }) => method === 'GET' && page === '/apply_1.aspx');
    const startDate = site.options.dates[3].date;
    await h.toMain();
    await h.set('route-id', 'qilai-south-nanhua-two-days');
    await h.set('team-name', '  首筆紀錄 ');
    await h.set('start-date', startDate);
    await h.until(async () => !(await h.state('start')).disabled, 'the start button to be enabled', 5000);
    await h.click('#start');
    await opened.hit;

    const record = await h.record();
    assert.match(record.runId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // The route template without its id, label and notice, the trimmed team
    // name, the date and the saved party.
    const routes = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'data', 'routes.json'), 'utf8'));
    const { id, label, notice, ...route } = routes.find((r) => r.id === 'qilai-south-nanhua-two-days');
    assert.ok(notice, 'the route has a notice to leave out');
    const { watcher, members } = JSON.parse(readTeamFile(h)).selectedMemberData;
    assert.deepEqual(record, {
      active: true, tabId: 1, stage: 'route', runId: record.runId, error: null,
      application: { ...route, startDate, teamName: '首筆紀錄', watcher, members },
    });

    opened.release();
    await h.until(() => h.officialOpen(), 'the official window');
    assert.equal(await h.driver.getCurrentUrl(), `${OFFICIAL}/apply_1.aspx`);
    await h.stop();
    await closeWindowTitled(TITLES.official);
    await h.until(async () => (await h.windowCount()) === 2, 'the official window to close');
  });

  // stage; the site's options; a request to hold back (the stage's page is
  // being left); the panel text of the step that waits (when nothing is held).
  const cases = [
    { stage: 'route', site: { delays: { list: LATE } }, waits: stageText('選擇申請路線'), page: '/apply_1.aspx' },
    { stage: 'agreements', hold: ({ method, path }) => method === 'GET' && path === '/apply_1_2.aspx', page: '/apply_1.aspx' },
    { stage: 'itinerary', site: { delays: { options: LATE } }, waits: stageText('填寫每日行程'), page: '/apply_2.aspx' },
    {
      stage: 'itineraryDone', page: '/apply_2.aspx',
      // The postback that completes the last of the two days.
      hold: ({ method, path, fields }) => method === 'POST' && path === '/apply_2.aspx'
        && fields.__EVENTTARGET === 'ctl00$con$btnover' && fields['ctl00$con$hidnowday'] === '2',
    },
    { stage: 'people', site: { delays: { districts: LATE } }, waits: stageText('填寫成員資料'), page: '/apply_3.aspx' },
    {
      stage: 'final', page: '/apply_3.aspx',
      hold: ({ method, path, fields }) => method === 'POST' && path === '/apply_3.aspx'
        && fields.__EVENTTARGET === 'ctl00$con$btnToStep31',
    },
  ];

  for (const c of cases) {
    test(`stage ${c.stage}`, async () => {
      const site = h.useSite(c.site);
      const hold = c.hold ? h.hold(c.hold) : null;
      await h.start({ routeId: 'dajian-two-days', teamName: '停一下', startDate: site.options.dates[3].date });
      if (hold) await hold.hit;
      else await h.panelShows((text) => text === c.waits, `the ${c.stage} step to wait`);
      const record = await h.record();
      assert.deepEqual([record.active, record.stage], [true, c.stage]);

      // The site's own log shows the reload: while a request that leaves the
      // page is held back, the window is between two pages and the driver
      // cannot look into it.
      const loads = site.loads.length;
      const posts = site.posts.length;
      await h.stop();
      const view = await h.mainView();
      assert.deepEqual([view.status, view.stop, view.start, view.route], [STOPPED, 'hidden', 'enabled', 'enabled']);

      await h.until(() => site.loads.slice(loads).some((l) => l.path === c.page), 'the official page to load again');
      await h.toOfficial();
      await h.until(() => h.script("return document.readyState === 'complete'"), 'the reloaded page');
      await h.sleep(1500);
      assert.equal(await h.script('return location.pathname'), c.page);
      assert.equal(await h.panel(), null, 'the reloaded page shows no panel');
      assert.equal(await h.record(), undefined);
      assert.equal(site.posts.length, posts, 'the reloaded page sent nothing');

      hold?.release();
      await closeWindowTitled(TITLES.official);
      await h.until(async () => (await h.windowCount()) === 2, 'the official window to close');
    });
  }
});
