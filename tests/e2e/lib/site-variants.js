'use strict';
// The flow against the fake official site's page variants (PAGE_VARIANTS in
// the site's variants.js) and against a host that will not answer the first
// call: one table, each case run once. The table is dealt out over several
// test files, which the end-to-end runner plays side by side; each file runs
// its share with a browser and a site of its own.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./flow-harness');
const { dealShard } = require('./shards');
const { SEVERAL, application } = require('./flow-fixtures');

const NOTICES = { stage: 'agreements', page: '/apply_1_2.aspx?route=xueshan-main' };
const PLANNING = { stage: 'itinerary', page: '/apply_2.aspx' };
const START = { stage: 'route', page: '/apply_1.aspx' };
const COMMON = { routeId: 'xueshan-main' };

const stageText = (label) => `Tarnwick · ${label}\n停止填表：點工具列的Tarnwick → 停止填表`;
const COMPLETION = '草稿資料已填妥，尚未儲存。\n請核對日期、每日行程與每位成員資料，\n自行填寫驗證碼（reCAPTCHA）並儲存草稿。';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const AGREEMENTS = { stage: 'agreements', stageLabel: '閱讀官方注意事項' };
const ITINERARY = { stage: 'itinerary', stageLabel: '填寫每日行程' };
// A page load at the stage people that is not the party page: the people step
// finds no county select for the applicant (the leader lives in 臺北市).
const PEOPLE_ON_PLANNING = { stage: 'people', stageLabel: '填寫成員資料', reason: '找不到：#con_ddlapply_country 縣市 / 臺北市' };
// The common route's days as the site names their spots.
const SCHEDULE = [['雪山登山口', '七卡山莊'], ['雪山東峰', 'Camp-A 營地'], ['雪山主峰', '三六九臨時營地', '雪山東峰', '雪山登山口']];

const page = (h, script, ...args) => h.driver.executeScript(script, ...args);
const postsTo = (site, path) => site.posts.filter((post) => post.path === path).map((post) => post.fields);
const targetOf = (fields) => fields.__EVENTTARGET || (fields['ctl00$con$btnNext'] !== undefined ? 'btnNext' : '');

// The notices page as the flow left it: which boxes and choices are ticked.
const noticesState = (h) => page(h, `return { path: location.pathname,
  boxes: [con_chkNotice1.checked, con_chkNotice2.checked],
  choice: [...document.querySelectorAll('input[name="ctl00$con$rblAgree"]')].map((radio) => radio.checked) }`);
// The planning page as the flow left it, before any post.
const planningState = (h) => page(h, `return { path: location.pathname,
  team: con_txtTeamName.value, days: con_sumday.value, date: con_applystart.value,
  picked: [...document.querySelectorAll('input[type=radio]')].filter((radio) => radio.checked).length,
  picks: con_hidPicks.value }`);

// A planning page on which the day loop never starts: the team name, days and
// date are set, no spot is picked and nothing is posted.
async function plannedNothing(h, site, startDate) {
  assert.deepEqual(await planningState(h), { path: '/apply_2.aspx', team: `山友會-${startDate}`, days: '3',
    date: startDate, picked: 0, picks: '[]' });
  assert.deepEqual(postsTo(site, '/apply_2.aspx'), []);
}

// Each case: name; site (options of the fake site); start (the record's stage
// and the first page); app (the application record, from the site); then
// either error and writes (the run ends in that error record, with those
// stages written) and check, or run (a check of its own). waits: how many
// 15-second time-outs the case sits out; plans: it plans all three days.
const CASES = [
  // -- the agreements step
  {
    name: 'a label whose whole text is 同意, before the button, is clicked instead of the button',
    site: { pageVariant: 'agreeLabelFirst' }, start: NOTICES,
    async run(h, site) {
      await h.waitUntil(async () => (await noticesState(h)).choice[1], 20000, 'the 同意 choice to be ticked');
      await sleep(500);
      assert.deepEqual(await noticesState(h), { path: '/apply_1_2.aspx', boxes: [true, true], choice: [false, true] });
      assert.deepEqual(site.session.writes.map((write) => write.stage), ['itinerary']);
      assert.equal(site.session.record().active, true);
      assert.deepEqual(postsTo(site, '/apply_1_2.aspx'), [], 'the 同意 button was pressed');
      assert.equal((await h.panel()).text, stageText('閱讀官方注意事項'));
    },
  },
  {
    name: 'a button reading 同意並繼續 is not the agree button',
    site: { pageVariant: 'agreeAndContinue' }, start: NOTICES, waits: 1,
    error: { ...AGREEMENTS, reason: '找不到：同意注意事項' }, writes: ['itinerary', 'error'],
    async check(h, site) {
      assert.deepEqual(await noticesState(h), { path: '/apply_1_2.aspx', boxes: [true, true], choice: [] });
      assert.deepEqual(postsTo(site, '/apply_1_2.aspx'), []);
    },
  },
  {
    name: 'notices whose first box is closed stop the run before any box is ticked',
    site: { pageVariant: 'noticesClosed' }, start: NOTICES,
    error: { ...AGREEMENTS, reason: '注意事項尚未開放勾選，請先在官方頁面點閱相關說明後再繼續。' }, writes: ['error'],
    async check(h, site) {
      assert.deepEqual(await noticesState(h), { path: '/apply_1_2.aspx', boxes: [false, false], choice: [] });
      assert.deepEqual(postsTo(site, '/apply_1_2.aspx'), []);
    },
  },

  // -- the itinerary step: the site's current day
  ...[
    ['0', 'currentDayZero'],
    ['not a number', 'currentDayText'],
    ['negative', 'currentDayNegative'],
    ['a fraction', 'currentDayFraction'],
  ].map(([what, pageVariant]) => ({
    name: `a current day that is ${what} is no day: the step waits for one and gives up`,
    site: { ...COMMON, pageVariant }, start: PLANNING, waits: 1,
    error: { ...ITINERARY, reason: '找不到：目前行程天數' }, writes: ['error'],
    check: (h, site, app) => plannedNothing(h, site, app.startDate),
  })),
  {
    name: 'a current day past the plan\'s last day: no day is planned, the destination is chosen and 下一步 sent',
    site: { ...COMMON, pageVariant: 'currentDayPastPlan' }, start: PLANNING, waits: 1,
    // The site refuses the incomplete route and shows the planning page again,
    // where the people step finds no party to fill.
    error: PEOPLE_ON_PLANNING, writes: ['people', 'error'],
    async check(h, site, app) {
      const posts = postsTo(site, '/apply_2.aspx');
      assert.deepEqual(posts.map(targetOf), ['ctl00$con$btnNext']);
      assert.equal(posts[0]['ctl00$con$hidPicks'], '[]');
      assert.equal(posts[0]['ctl00$con$NpaPlacesInfo'], '雪山(台中市-和平區)');
      assert.equal(posts[0]['ctl00$con$applystart'], app.startDate);
      assert.equal(posts[0]['ctl00$con$chkRead'], 'on');
      assert.deepEqual(site.state().itinerary.schedule, []);
    },
  },

  // -- the itinerary step: spots, the page after the last day, a site that does not move on
  {
    name: 'a spot label whose for names a missing control is waited on; the radio inside it is not used',
    site: { ...COMMON, pageVariant: 'spotLabelForMissing' }, start: PLANNING, waits: 1,
    error: { ...ITINERARY, reason: '找不到：雪山登山口' }, writes: ['error'],
    check: (h, site, app) => plannedNothing(h, site, app.startDate),
  },
  {
    name: 'the page after the last day has no 下一步: the destination is chosen, people written, and the run fails there',
    site: { ...COMMON, pageVariant: 'noNextButton' }, start: PLANNING, waits: 1, plans: true,
    error: { stage: 'itineraryDone', stageLabel: '完成行程', reason: '找不到：下一步' }, writes: ['itineraryDone', 'people', 'error'],
    async check(h, site) {
      assert.deepEqual(site.state().itinerary.schedule, SCHEDULE);
      assert.deepEqual(postsTo(site, '/apply_2.aspx').map(targetOf), Array(3).fill('ctl00$con$btnover'));
      assert.deepEqual(await page(h, 'return [location.pathname, con_NpaPlacesInfo.value]'), ['/apply_2.aspx', '雪山(台中市-和平區)']);
    },
  },
  {
    name: 'a planning page shown again after 下一步: the next page load runs the people step and fails on it',
    site: { ...COMMON, pageVariant: 'nextNotAdvancing' }, start: PLANNING, waits: 1, plans: true,
    error: PEOPLE_ON_PLANNING, writes: ['itineraryDone', 'people', 'error'],
    async check(h, site) {
      const posts = postsTo(site, '/apply_2.aspx');
      assert.deepEqual(posts.map(targetOf), [...Array(3).fill('ctl00$con$btnover'), 'ctl00$con$btnNext']);
      assert.equal(posts[3]['ctl00$con$NpaPlacesInfo'], '雪山(台中市-和平區)');
      assert.equal(site.loads.some((load) => load.path === '/apply_3.aspx'), false);
      assert.equal(await page(h, 'return location.pathname'), '/apply_2.aspx');
    },
  },
  {
    name: 'a day whose completion shows the same day again is done again, and the run goes on',
    site: { ...COMMON, pageVariant: 'dayNotAdvancing' }, start: PLANNING, plans: true,
    async run(h, site) {
      await h.waitUntil(() => site.loads.some((load) => load.path === '/apply_3.aspx'), 60000, 'the party page');
      site.session.removeRecord(); // the run is stopped there: the party is another case's
      assert.deepEqual(site.session.writes.map((write) => write.stage), ['itineraryDone', 'people']);
      const completions = postsTo(site, '/apply_2.aspx').filter((fields) => targetOf(fields) === 'ctl00$con$btnover');
      assert.deepEqual(completions.map((fields) => JSON.parse(fields['ctl00$con$hidPicks'])), [SCHEDULE[0], ...SCHEDULE]);
      assert.deepEqual(site.state().itinerary.schedule, SCHEDULE);
      assert.equal(site.state().itinerary.resets, 0, 'days or date were chosen again');
    },
  },
  {
    name: 'a start date that the site shows as full is waited on, and the run gives up naming it',
    site: { ...COMMON, dates: [{ date: '2030-01-08' }, { date: '2030-01-09' }, { date: '2030-01-10', full: true }] },
    app: () => application('common', SEVERAL, { startDate: '2030-01-10' }), start: PLANNING, waits: 1,
    error: { ...ITINERARY, reason: '找不到：入園日期 / 2030-01-10' }, writes: ['error'],
    async check(h, site) {
      const state = await planningState(h);
      assert.deepEqual([state.team, state.days, state.date, state.picked], ['山友會-2030-01-10', '3', '', 0]);
      assert.deepEqual(postsTo(site, '/apply_2.aspx'), []);
    },
  },

  // -- the runner and the status panel
  {
    name: 'the host refuses the start probe: the alert panel, and the active run marked failed',
    site: {}, start: START, refuseGet: (reads) => (reads === 0 ? 'Storage unavailable' : null),
    async run(h, site, app, first) {
      const record = await h.waitForEnd(20000);
      assert.deepEqual(record, { ...first, active: false, stage: 'error', application: null,
        error: { stage: 'route', stageLabel: '啟動填表流程', reason: 'Storage unavailable' } });
      assert.deepEqual(await h.panel(), { text: '原生填表橋接無法啟動：Storage unavailable', role: 'alert', style: null,
        count: 1, path: '/apply_1.aspx' });
      await sleep(500);
      assert.deepEqual(site.session.writes.map((write) => write.stage), ['error']);
      assert.deepEqual(site.session.requests.map((request) => request.method), ['get', 'get', 'set'], 'a step ran');
    },
  },
  {
    name: 'the host refuses every call: the alert panel alone, nothing written',
    site: {}, start: START, refuseGet: () => 'Unauthorized operation',
    async run(h, site, app, first) {
      await h.panelShows('原生填表橋接無法啟動：Unauthorized operation');
      await h.waitUntil(() => site.session.reads >= 2, 20000, 'the record to be read again');
      await sleep(500);
      assert.deepEqual(await h.panel(), { text: '原生填表橋接無法啟動：Unauthorized operation', role: 'alert', style: null,
        count: 1, path: '/apply_1.aspx' });
      assert.deepEqual(site.session.requests.map((request) => request.method), ['get', 'get']);
      assert.deepEqual(site.session.record(), first);
    },
  },
  // A stage that has no step: the stage text stays, and nothing is done or written.
  ...[
    ['done', '草稿資料已填妥'],
    ['error', 'error'],
    ['constructor', 'constructor'],
  ].map(([stage, label]) => ({
    name: `an active record at the stage ${stage}, which has no step, shows ${label} and does nothing`,
    site: {}, start: { ...START, stage },
    async run(h, site, app, first) {
      await h.panelShows(stageText(label));
      await sleep(1000);
      assert.deepEqual(site.session.writes, []);
      assert.deepEqual(site.session.record(), first);
      assert.equal((await h.panel()).count, 1);
      assert.equal(await page(h, `return [...document.querySelectorAll('.office-routes')]
        .some((list) => list.style.display !== 'none')`), false, 'an office was chosen');
    },
  })),
  {
    name: 'a page that holds an element with the panel\'s id already: that element shows the texts, unstyled, and stays one',
    site: { ...COMMON, pageVariant: 'panelOnPage' }, start: { stage: 'final', page: '/apply_4.aspx' },
    async run(h, site, app, first) {
      const record = await h.waitForEnd(20000);
      assert.deepEqual(record, { ...first, active: false, stage: 'done', application: null, error: null });
      await h.panelShows(COMPLETION);
      assert.deepEqual(await page(h, `const panels = document.querySelectorAll('#vadoro-filler-status');
        return { count: panels.length, tag: panels[0].tagName, className: panels[0].className,
          style: panels[0].getAttribute('style'), role: panels[0].getAttribute('role') }`),
      { count: 1, tag: 'DIV', className: 'saved-status', style: 'border:1px dashed #999', role: null });
    },
  },
];

// Deals the cases out over `shards` files, heaviest first, each to the file
// with the least so far, and runs share `shard` (counted from 0).
function runShard(shard, shards) {
  const cost = (c) => 3 + 16 * (c.waits || 0) + (c.plans ? 12 : 0);
  const mine = dealShard(CASES, shard, shards, cost);

  let h;
  before(async () => { h = await startHarness(); });
  after(async () => { if (h) await h.close(); });

  for (const { c } of mine) {
    test(c.name, async () => {
      const site = h.useSite(c.site);
      site.session.refuseGet = c.refuseGet || null;
      const app = c.app ? c.app(site) : application('common', SEVERAL, { startDate: site.options.dates[2].date });
      try {
        const first = await h.startRun(app, c.start);
        if (c.run) {
          await c.run(h, site, app, first);
        } else {
          await h.endsInError(first, c.error, c.writes);
          if (c.check) await c.check(h, site, app);
        }
      } finally {
        // No page of this case may go on into the next one's site.
        await h.driver.get('about:blank');
      }
    });
  }
}

module.exports = { runShard, CASES };
