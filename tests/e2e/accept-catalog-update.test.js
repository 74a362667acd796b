'use strict';
// A signed route catalog on the fake download host, taken with the updates
// box's 更新行程清單: the open main window's route list changes in place, and a
// whole run goes out on a route that only the new catalog has.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startRunHarness } = require('./lib/run-harness');
const { LEADER, WATCHER } = require('./lib/acceptance-party');
const { ROOT } = require('./lib/app');
const { CATALOG_FEED } = require('./lib/update-feeds');

const BUILT_IN = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'data', 'routes.json'), 'utf8'));
const NEW_ROUTE = {
  id: 'dajian-day-hike', label: '大劍山單攻', org: '雪霸國家公園管理處', route: '(4級) 大劍線', numOfDays: 1,
  plan: [{ spots: ['雪劍線登山口', '推論山', '大劍山', '推論山', '雪劍線登山口'] }],
};
const ROUTES = [...BUILT_IN.filter((r) => r.id !== 'taoshan-day-hike'), NEW_ROUTE];

function signedCatalog(sequence, routes) {
  const content = JSON.stringify({ schema: 1, kind: 'itineraries', hostApi: 1, sequence, routes });
  return execFileSync(process.execPath, [path.join(ROOT, 'tools', 'sign-envelope.js')], { input: content, encoding: 'utf8' });
}

describe('a route catalog update', () => {
  let h;
  before(async () => {
    h = await startRunHarness();
    await h.mainReady();
    await h.enterParty({ leader: LEADER, others: [], watcher: WATCHER });
  });
  after(async () => { await h?.close(); });

  const routeList = async () => {
    await h.toMain();
    return h.script(`return { ids: [...document.getElementById('route-id').options].map((o) => o.value).sort(),
      count: document.getElementById('route-count').textContent, mark: window.__mark,
      status: [...document.querySelectorAll('details')].find((d) => d.querySelector('summary').textContent === 'App 與行程更新')
        .querySelector('p[role=status]').textContent };`);
  };

  test('更新行程清單 takes a signed catalog into the open main window, and a run goes out on its new route', async () => {
    const before = await routeList();
    assert.deepEqual(before.ids, BUILT_IN.map((r) => r.id).sort());
    assert.equal(before.status, '目前無法更新，保留已儲存的行程');

    h.server.route(CATALOG_FEED, { body: signedCatalog(5, ROUTES) });
    await h.script("window.__mark = 'this page'");
    await h.script(`[...document.querySelectorAll('details button')].find((b) => b.textContent === '更新行程清單').click()`);
    await h.until(async () => (await routeList()).status === '行程清單已是最新版', 'the route-list update');
    await h.until(async () => (await routeList()).ids.includes(NEW_ROUTE.id), 'the new route in the list');
    const after = await routeList();
    assert.deepEqual(after, { ids: ROUTES.map((r) => r.id).sort(), count: `顯示 ${ROUTES.length} / ${ROUTES.length} 個行程`,
      mark: 'this page', status: '行程清單已是最新版' });
    const status = (await h.helper({ method: 'catalogStatus' })).value;
    assert.deepEqual([status.sequence, status.bundled, status.message], [5, false, '行程清單已是最新版']);

    await h.set('route-id', NEW_ROUTE.id);
    assert.equal(await h.text('itinerary'), `${NEW_ROUTE.org}第 1 天：${NEW_ROUTE.plan[0].spots.join(' → ')}`);
    await h.start({ routeId: NEW_ROUTE.id, teamName: '單攻隊', startDate: h.site.options.dates[2].date });
    const record = await h.waitForEnd(120000);
    assert.deepEqual([record.stage, record.error], ['done', null]);
    assert.deepEqual(h.site.state().itinerary.schedule, [NEW_ROUTE.plan[0].spots]);
  });
});
