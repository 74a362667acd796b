'use strict';
// Whole runs of the form-filling flow through the fake official site, one
// per office variant, with several members and with the leader alone: what
// the site received, how the workflow record ended, what the panel says.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./lib/flow-harness');
const { SEVERAL, ALONE, LEADER, MEMBER_CHEN, MEMBER_WANG, WATCHER, POSTED, application } = require('./lib/flow-fixtures');

const COMPLETION = '草稿資料已填妥，尚未儲存。\n請核對日期、每日行程與每位成員資料，\n自行填寫驗證碼（reCAPTCHA）並儲存草稿。';
const PANEL_STYLE = 'position:fixed;bottom:18px;right:18px;z-index:2147483647;max-width:360px;padding:16px 20px;'
  + 'background:#173746;color:white;border-radius:8px;box-shadow:0 4px 20px #0003;font:15px/1.7 system-ui;white-space:pre-wrap;';

let h;
before(async () => { h = await startHarness(); });
after(async () => { if (h) await h.close(); });

// A further member's telephone field takes only a home number; the
// applicant's, the leader's and the watcher's fall back to the mobile.
const leaderBlock = { ...POSTED[LEADER.idNumber], tel: LEADER.mobilePhone };
const memberBlocks = [
  { ...POSTED[MEMBER_CHEN.idNumber], tel: MEMBER_CHEN.homePhone },
  { ...POSTED[MEMBER_WANG.idNumber], tel: '' },
];
const watcher = (variant) => ({
  name: WATCHER.name, mobile: WATCHER.mobilePhone, email: WATCHER.email,
  ...(variant === 'vadoro' ? {} : { tel: WATCHER.homePhone }),
  ...(variant === 'taroko' ? {} : { birthday: WATCHER.birthday }),
});

const cases = [
  {
    name: '玉山, three people: fields without ids found by their placeholders, no key type',
    route: 'vadoro', members: SEVERAL, site: {},
    team: ['ctl00$con$txtTeam', '山友會-START'], days: ['ctl00$con$sumday', '2'], date: 'ctl00$con$applystart',
    destination: '玉山群峰(嘉義縣-阿里山鄉)',
    schedule: [['排雲登山服務中心', '塔塔加登山口', '排雲山莊'], ['玉山主峰', '排雲山莊', '塔塔加登山口', '排雲登山服務中心']],
    stages: ['agreements', 'itinerary', 'itineraryDone', 'people', 'final', 'done'],
    keyType: false,
  },
  {
    name: '太魯閣, three people: step1 and step2 ids, no team name, the options form of the next button',
    route: 'taroko', members: SEVERAL, site: {},
    team: null, days: ['ctl00$con$step1$sumday', '2'], date: 'ctl00$con$step1$applystart', destination: '',
    schedule: [['奇萊登山口', '黑水塘山屋', '成功山屋', '奇萊山屋(宿)'], ['奇萊主峰', '奇萊山屋(宿)', '奇萊登山口']],
    stages: ['agreements', 'itinerary', 'itineraryDone', 'people', 'final', 'done'],
    keyType: true,
  },
  {
    name: '雪霸, three people: days completed in the page, rows added in the page, the notices shown twice',
    route: 'common', members: SEVERAL, site: { completion: 'click', addMember: 'click', noticesRepeat: 1 },
    team: ['ctl00$con$txtTeamName', '山友會-START'], days: ['ctl00$con$sumday', '3'], date: 'ctl00$con$applystart',
    destination: '雪山(台中市-和平區)',
    schedule: [['雪山登山口', '七卡山莊'], ['雪山東峰', 'Camp-A 營地'], ['雪山主峰', '三六九臨時營地', '雪山東峰', '雪山登山口']],
    stages: ['agreements', 'itinerary', 'itinerary', 'people', 'final', 'done'],
    keyType: true,
  },
  {
    name: '玉山, the leader alone',
    route: 'vadoro', members: ALONE, site: {},
    team: ['ctl00$con$txtTeam', '山友會-START'], days: ['ctl00$con$sumday', '2'], date: 'ctl00$con$applystart',
    destination: '玉山群峰(嘉義縣-阿里山鄉)',
    schedule: [['排雲登山服務中心', '塔塔加登山口', '排雲山莊'], ['玉山主峰', '排雲山莊', '塔塔加登山口', '排雲登山服務中心']],
    stages: ['agreements', 'itinerary', 'itineraryDone', 'people', 'final', 'done'],
    keyType: false,
  },
  {
    name: '太魯閣, the leader alone',
    route: 'taroko', members: ALONE, site: {},
    team: null, days: ['ctl00$con$step1$sumday', '2'], date: 'ctl00$con$step1$applystart', destination: '',
    schedule: [['奇萊登山口', '黑水塘山屋', '成功山屋', '奇萊山屋(宿)'], ['奇萊主峰', '奇萊山屋(宿)', '奇萊登山口']],
    stages: ['agreements', 'itinerary', 'itineraryDone', 'people', 'final', 'done'],
    keyType: false,
  },
  {
    name: '雪霸, the leader alone on a one-day route',
    route: 'oneDay', members: ALONE, site: {},
    team: ['ctl00$con$txtTeamName', '山友會-START'], days: ['ctl00$con$sumday', '1'], date: 'ctl00$con$applystart',
    destination: '',
    schedule: [['雪劍線登山口', '推論山', '雪劍線登山口']],
    stages: ['agreements', 'itinerary', 'itineraryDone', 'people', 'final', 'done'],
    keyType: false,
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const site = h.useSite(c.site);
    const startDate = site.options.dates[2].date;
    const first = await h.startRun(application(c.route, c.members, { startDate }));

    const record = await h.waitForEnd();
    assert.deepEqual(record, { ...first, active: false, stage: 'done', application: null, error: null });
    assert.deepEqual(site.session.writes.map((write) => write.stage), c.stages);
    assert.deepEqual(site.session.refusals, []);

    const panel = await h.panelShows(COMPLETION);
    assert.equal(panel.path, '/apply_4.aspx');
    assert.equal(panel.role, 'status');
    assert.equal(panel.style, PANEL_STYLE);
    assert.equal(panel.count, 1);

    const state = site.state();
    assert.deepEqual(state.itinerary.schedule, c.schedule);
    assert.equal(state.itinerary.resets, 0, 'days and date were changed after the planning began');
    const itinerary = site.lastPost('/apply_2.aspx').fields;
    if (c.team) assert.equal(itinerary[c.team[0]], c.team[1].replace('START', startDate));
    else assert.equal(Object.keys(itinerary).some((name) => /team/i.test(name)), false);
    assert.equal(itinerary[c.days[0]], c.days[1]);
    assert.equal(itinerary[c.date], startDate);
    assert.equal(itinerary['ctl00$con$NpaPlacesInfo'], c.destination);

    const alone = c.members.length === 1;
    assert.deepEqual(site.confirmedParty(), {
      consent: true,
      keyType: c.keyType,
      alone,
      applicant: leaderBlock,
      leader: leaderBlock,
      members: alone ? [] : memberBlocks,
      watcher: watcher(c.route === 'oneDay' || c.route === 'common' ? 'common' : c.route),
    });
    assert.equal(state.party.sexPostbacks, 0, 'a member\'s sex select posted the page back');
  });
}
