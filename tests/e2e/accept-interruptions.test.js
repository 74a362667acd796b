'use strict';
// A run that the user cuts short in other ways than the stop button: closing
// the official window, clearing the data, closing the main window. One copy of
// the application from an install folder of its own serves the file, so that
// the end of its process can be watched; the last test ends it.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRunHarness, readTeamFile, TITLES } = require('./lib/run-harness');
const { closeWindowTitled, windowTitles } = require('./lib/x11');
const { LEADER, WATCHER } = require('./lib/acceptance-party');

const LATE = 8000;
const ALONE = { leader: LEADER, others: [], watcher: WATCHER };
const CLEAR_QUESTION = '清除本機儲存的隊員、留守人、隊名與日期，並停止填表？已填入官方網站的資料不會被刪除。';

describe('a run cut short by the user', () => {
  let h;
  before(async () => {
    h = await startRunHarness({ installed: true });
    await h.mainReady();
    await h.enterParty(ALONE);
  });
  after(async () => { await h?.close(); });

  // Starts a run on a fresh site whose route-planning page renders its
  // options late, and waits until the flow waits for them there.
  async function startAndWaitInItinerary(teamName) {
    const site = h.useSite({ delays: { options: LATE } });
    await h.start({ routeId: 'dajian-two-days', teamName, startDate: site.options.dates[3].date });
    await h.panelShows((text) => text.startsWith('Tarnwick · 填寫每日行程'), 'the itinerary step to wait');
    assert.equal((await h.record()).stage, 'itinerary');
    return site;
  }

  test('closing the official window during a run ends it: the main window shows no run, the site hears no more, a new run may start', async () => {
    const site = await startAndWaitInItinerary('關窗隊');
    const team = readTeamFile(h);
    const [loads, posts] = [site.loads.length, site.posts.length];
    await closeWindowTitled(TITLES.official);
    await h.until(async () => !(await windowTitles()).includes(TITLES.official), 'the official window to close');

    assert.deepEqual(await h.helper({ method: 'get', area: 'session' }), { ok: true, value: {} });
    await h.until(async () => (await h.mainView()).status === '', 'the main window to forget the run');
    const view = await h.mainView();
    assert.deepEqual([view.start, view.stop, view.route], ['enabled', 'hidden', 'enabled']);
    await h.sleep(LATE);
    assert.deepEqual([site.loads.length, site.posts.length], [loads, posts], 'nothing more reached the site');
    assert.equal(readTeamFile(h), team, 'the team file is as it was');
    assert.deepEqual(await h.helper({ method: 'create' }), { ok: true, value: { id: 1 } }, 'a new run may be reserved');
    assert.deepEqual(await h.helper({ method: 'remove', area: 'session', key: 'rozadoFormFiller' }), { ok: true, value: null });
  });

  test('clearing the data during a run stops it and empties the team file; the official page loads again and stays idle', async () => {
    const site = await startAndWaitInItinerary('清除隊');
    const [loads, posts] = [site.loads.length, site.posts.length];
    await h.toMain();
    assert.equal(await h.clickAndAnswer('#clear'), CLEAR_QUESTION);
    await h.until(async () => (await h.mainView()).status === '本機資料已清除。', 'the clear');

    assert.equal(await h.record(), undefined);
    assert.equal(readTeamFile(h), '{}');
    const view = await h.mainView();
    assert.deepEqual([view.members, view.teamName, view.startDate, view.start, view.stop],
      ['尚未完成隊員資料', '', '', 'disabled', 'hidden']);

    await h.until(() => site.loads.slice(loads).some((l) => l.path === '/apply_2.aspx'), 'the official page to load again');
    await h.toOfficial();
    await h.until(() => h.script("return document.readyState === 'complete'"), 'the reloaded page');
    await h.sleep(LATE + 1000);
    assert.equal(await h.script('return location.pathname'), '/apply_2.aspx');
    assert.equal(await h.panel(), null, 'the reloaded page shows no panel');
    assert.equal(site.posts.length, posts, 'the reloaded page sent nothing');

    await closeWindowTitled(TITLES.official);
    await h.until(async () => !(await windowTitles()).includes(TITLES.official), 'the official window to close');
  });

  test('closing the main window during a run closes every window and ends the application; the team file stays', async () => {
    await h.enterParty(ALONE);
    await startAndWaitInItinerary('收工隊');
    const team = readTeamFile(h);
    // (GTK also keeps an unmapped leader window, titled with the program's name.)
    const ours = (await windowTitles()).filter((title) => Object.values(TITLES).includes(title));
    assert.deepEqual(ours.sort(), [TITLES.main, TITLES.official, TITLES.members].sort());

    await closeWindowTitled(TITLES.main);
    const exit = await Promise.race([h.app.exited, h.sleep(15000).then(() => 'still running')]);
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.deepEqual(await windowTitles(), [], 'no window of the application is left');
    assert.equal(readTeamFile(h), team);
    assert.equal(JSON.parse(team).selectedMemberData.members[0].name, LEADER.name);
  });
});
