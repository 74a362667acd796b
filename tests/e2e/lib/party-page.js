'use strict';
// The party page of the fake official site in its variants, one run each:
// member rows that a plain add button brings late or never, markup without
// the ids so that only the fallbacks find the controls, the pause after the
// members tab, and a consent box that does not tick. A run that ends posts
// every value in its own block's field; no block's value ever lands in
// another block, and where a block's own control is missing the run fails
// rather than take another block's. The table is dealt out over several test
// files, which the end-to-end runner plays side by side; each file runs its
// share with a browser and a site of its own.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./flow-harness');
const { dealShard } = require('./shards');
const { SEVERAL, LEADER, MEMBER_CHEN, MEMBER_WANG, WATCHER, POSTED, application } = require('./flow-fixtures');

const ROUTE_IDS = { vadoro: 'yushan-main', taroko: 'qilai-north', common: 'xueshan-main' };
const NAME_PREFIX = { vadoro: 'ctl00$con$', taroko: 'ctl00$con$step2$', common: 'ctl00$con$' };
const MEMBERS_TAB_PAUSE = 1500;

// What the party page must post for SEVERAL: a further member's telephone
// only from a home number, the others' from the mobile.
function expectedParty(variant) {
  const leader = { ...POSTED[LEADER.idNumber], tel: LEADER.mobilePhone };
  return {
    consent: true,
    keyType: variant !== 'vadoro',
    alone: false,
    applicant: leader,
    leader,
    members: [{ ...POSTED[MEMBER_CHEN.idNumber], tel: MEMBER_CHEN.homePhone }, { ...POSTED[MEMBER_WANG.idNumber], tel: '' }],
    watcher: {
      name: WATCHER.name, mobile: WATCHER.mobilePhone, email: WATCHER.email,
      ...(variant === 'vadoro' ? {} : { tel: WATCHER.homePhone }),
      ...(variant === 'taroko' ? {} : { birthday: WATCHER.birthday }),
    },
  };
}

const PEOPLE = { stage: 'people', page: '/apply_3.aspx' };
const failed = (reason) => ({ stage: 'people', stageLabel: '填寫成員資料', reason });

// One row per page variant. `start` is where the run begins (the start page
// when not given); `error` is how it ends when it does not reach the
// confirmation page, and `applicant` what the applicant's name field then holds.
const CASES = [];
for (const variant of ['vadoro', 'taroko', 'common']) {
  for (const [when, added] of [['at once', 0], ['400 ms later', 400]]) {
    CASES.push({
      name: `${variant}: a row added by a plain button comes ${when}`, variant, start: PEOPLE,
      site: { addMember: 'click', delays: { added } },
    });
  }
  CASES.push({
    name: `${variant}: a row added by a plain button never comes`, variant, start: PEOPLE,
    site: { addMember: 'click', delays: { added: -1 } },
    error: failed('找不到：隊員姓名'), applicant: LEADER.name,
  });
}
CASES.push(
  { name: 'common: fallback-only markup', variant: 'common', site: { partyMarkup: 'fallbacks' } },
  { name: 'taroko: fallback-only markup', variant: 'taroko', site: { partyMarkup: 'fallbacks' } },
  { name: 'vadoro: fallback-only markup', variant: 'vadoro', site: { partyMarkup: 'fallbacks', addMember: 'click', delays: { added: 400 } } },
  // The applicant's controls carry the texts of the missing ones: the run
  // stops at the missing control, and the applicant keeps its own values.
  {
    name: 'common: fallback-only markup without the leader\'s emergency contact', variant: 'common', start: PEOPLE,
    site: { partyMarkup: 'fallbacks', partyWithout: ['leader_contactname'] },
    error: failed('找不到：緊急聯絡人姓名'), applicant: LEADER.name,
  },
  {
    name: 'vadoro: fallback-only markup without the watcher\'s name', variant: 'vadoro', start: PEOPLE,
    site: { partyMarkup: 'fallbacks', partyWithout: ['stay_name'], addMember: 'click' },
    error: failed('找不到：留守人姓名'), applicant: LEADER.name,
  },
  { name: 'common: member rows there as the members tab opens', variant: 'common', start: PEOPLE, site: { delays: { rows: 0 } } },
  {
    name: 'common: a consent box whose click does not tick it', variant: 'common', start: PEOPLE, site: { consentStuck: true },
    error: failed('找不到：個人資料委託蒐集同意勾選未成功'), applicant: '',
  },
);

async function play(h, c) {
  const site = h.useSite({ ...c.site, ...(c.start ? { routeId: ROUTE_IDS[c.variant] } : {}) });
  const app = application(c.variant, SEVERAL, { startDate: site.options.dates[2].date });
  const first = await h.startRun(app, c.start);
  if (c.error) {
    await h.endsInError(first, c.error);
    const applicantName = `${NAME_PREFIX[c.variant]}apply_name`;
    assert.equal(await h.driver.executeScript('return document.getElementsByName(arguments[0])[0].value', applicantName),
      c.applicant, 'the applicant\'s name field');
    return;
  }
  const record = await h.waitForEnd();
  // What the page posted first: a value in another block's field shows here.
  const posted = site.lastPost('/apply_3.aspx');
  assert.deepEqual(posted && site.readParty(posted.fields), expectedParty(c.variant), 'the party page\'s last post');
  assert.deepEqual(record, { ...first, active: false, stage: 'done', application: null, error: null });
  assert.deepEqual(site.session.refusals, []);
  assert.deepEqual(site.confirmedParty(), expectedParty(c.variant));
  // Nothing in the members tab was touched before its pause was over.
  const touched = Number(posted.fields.__memberTouch);
  assert.ok(touched >= MEMBERS_TAB_PAUSE, `a member control was touched ${touched} ms after the members tab opened`);
}

// Runs this file's share of the table: the cases dealt out by their rough
// length in seconds (a run from the start page is longer, a time-out adds 15).
function runShard(shard, shards) {
  const cost = (c) => (c.start ? 9 : 25) + (c.error ? 12 : 0);
  const mine = dealShard(CASES, shard, shards, cost);

  let h;
  before(async () => { h = await startHarness(); });
  after(async () => { if (h) await h.close(); });
  for (const { c } of mine) test(c.name, () => play(h, c));
}

module.exports = { runShard, CASES };
