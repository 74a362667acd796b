'use strict';
// The whole-run tests of one office variant, shared by the accept-run-*
// files (one file per variant, so that the slow runs go side by side): a new
// user types a party of twelve into the team editor, picks a route of the
// office, a team name and a start date, presses start and lets the flow fill
// the official site up to its confirmation page; then the same user removes
// everyone but the leader and runs another route of that office alone.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startRunHarness, readTeamFile, TITLES } = require('./run-harness');
const { closeWindowTitled } = require('./x11');
const { TWELVE, confirmedParty } = require('./acceptance-party');

const COMPLETION = '草稿資料已填妥，尚未儲存。\n請核對日期、每日行程與每位成員資料，\n自行填寫驗證碼（reCAPTCHA）並儲存草稿。';
const MAIN_ACTIVE = '填表進行中；若停在注意事項，請閱讀並手動同意。';
const MAIN_DONE = '草稿資料已填妥，尚未儲存。請在官方頁面核對、完成 reCAPTCHA 並儲存草稿。';
const STAGES = ['route', 'agreements', 'itinerary', 'itineraryDone', 'people', 'final', 'done (ended)'];

// The fields of the route-planning page, by variant.
const ITINERARY_FIELDS = {
  vadoro: { team: 'ctl00$con$txtTeam', days: 'ctl00$con$sumday', date: 'ctl00$con$applystart' },
  taroko: { team: null, days: 'ctl00$con$step1$sumday', date: 'ctl00$con$step1$applystart' },
  common: { team: 'ctl00$con$txtTeamName', days: 'ctl00$con$sumday', date: 'ctl00$con$applystart' },
};

// variant: 'vadoro' | 'taroko' | 'common'; office: its name for the titles;
// site: the fake site's options; twelve, alone: the two runs, each
// { routeId, teamName, days, destination, schedule (the site's spot names
// as it records them) }.
function wholeRunTests({ variant, office, site: siteOptions = {}, twelve, alone }) {
  describe(`whole runs on the ${office} office's site`, () => {
    let h;
    before(async () => {
      h = await startRunHarness({ site: siteOptions });
      await h.mainReady();
    });
    after(async () => { await h?.close(); });

    // Starts the run from the main window and checks everything the run left.
    async function run(party, plan) {
      const startDate = h.site.options.dates[2].date;
      await h.watchMain();
      await h.start({ routeId: plan.routeId, teamName: plan.teamName, startDate });

      const record = await h.waitForEnd();
      assert.equal(record.runId.length, 36);
      assert.deepEqual(record, { active: false, tabId: 1, stage: 'done', runId: record.runId, error: null, application: null });

      // The official window's panel and the main window say the same.
      const panel = await h.panelShows((text) => text === COMPLETION, 'the completion text');
      assert.deepEqual(panel, { text: COMPLETION, role: 'status', path: '/apply_4.aspx', styled: true });
      const log = await h.mainLog();
      assert.deepEqual(log.stages.slice(log.stages.indexOf('route')), STAGES, 'the stages the main window was told of');
      assert.deepEqual(log.statuses, [MAIN_ACTIVE, MAIN_DONE]);
      const view = await h.mainView();
      assert.equal(view.status, MAIN_DONE);
      assert.equal(view.stop, 'hidden');
      assert.equal(view.route, 'enabled');

      // What the site received, field by field.
      const state = h.site.state();
      assert.deepEqual(state.itinerary.schedule, plan.schedule);
      assert.equal(state.itinerary.resets, 0, 'days or date were changed after the planning began');
      const fields = ITINERARY_FIELDS[variant];
      const itinerary = h.site.lastPost('/apply_2.aspx').fields;
      const trimmed = plan.teamName.trim();
      if (fields.team) assert.equal(itinerary[fields.team], `${trimmed}-${startDate}`);
      else assert.equal(Object.keys(itinerary).some((name) => /team/i.test(name)), false);
      assert.equal(itinerary[fields.days], String(plan.days));
      assert.equal(itinerary[fields.date], startDate);
      assert.equal(itinerary['ctl00$con$NpaPlacesInfo'], plan.destination || '');
      assert.deepEqual(h.site.confirmedParty(), confirmedParty(party, variant));
      assert.equal(state.party.sexPostbacks, 0, 'a member\'s sex select posted the page back');

      // The choices are kept for the next start, trimmed.
      const team = JSON.parse(readTeamFile(h));
      assert.deepEqual([team.selectedRouteId, team.selectedTeamName, team.selectedStartDate],
        [plan.routeId, trimmed, startDate]);
      return team;
    }

    test(`a party of twelve on ${twelve.routeId}: every value reaches its field of the site, and both windows end with the done text`, async () => {
      await h.enterParty(TWELVE);
      const team = await run(TWELVE, twelve);
      // The editor stores the leader first and the others in the order typed,
      // trimmed and with the ID in upper case.
      const stored = team.selectedMemberData.members;
      assert.deepEqual(stored.map((m) => [m.name, m.leader]),
        [[TWELVE.leader.name, true], ...TWELVE.others.map((m) => [m.name, false])]);
      assert.deepEqual(stored.map((m) => m.homePhone), Array(12).fill(''));
    });

    test(`the leader alone on ${alone.routeId}, after the official window of the last run was closed`, async () => {
      // create refuses while the last run's window is open: the user closes it.
      await closeWindowTitled(TITLES.official);
      await h.until(async () => (await h.mainView()).status === '', 'the main window to forget the last run');
      await h.leaderAlone();
      const team = await run({ ...TWELVE, others: [] }, alone);
      assert.deepEqual(team.selectedMemberData.members.map((m) => m.name), [TWELVE.leader.name]);
      assert.ok(fs.existsSync(h.teamFile()));
    });
  });
}

module.exports = { wholeRunTests, COMPLETION, MAIN_ACTIVE, MAIN_DONE };
