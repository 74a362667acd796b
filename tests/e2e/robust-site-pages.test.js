'use strict';
// Official pages that lack an element the flow needs, on the fake official
// site: the run ends with the element's name as the reason, writes nothing but
// its error record (and what it had done before), and leaves the page as it was for the user to go on by hand.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./lib/flow-harness');
const { SEVERAL, application } = require('./lib/flow-fixtures');

let h;
before(async () => { h = await startHarness(); });
after(async () => { if (h) await h.close(); });

// The site's pages with every element that matches `selector` taken out the
// moment it is parsed or rendered, before any script of the page can meet it.
function withoutElement(site, selector) {
  const serve = site.handler;
  const remover = `<script>new MutationObserver(() => document.querySelectorAll(${JSON.stringify(selector)})
    .forEach((element) => element.remove())).observe(document, { childList: true, subtree: true });</script>`;
  site.handler = (req, res, body) => {
    const end = res.end.bind(res);
    res.end = (text, ...rest) => end(typeof text === 'string' ? text.replace('<head>', `<head>${remover}`) : text, ...rest);
    return serve(req, res, body);
  };
  return site;
}

for (const c of [
  {
    what: 'the notices page without 同意',
    selector: 'input[name="ctl00$con$btnAgree"]',
    start: { stage: 'agreements', page: '/apply_1_2.aspx?route=xueshan-main' },
    error: { stage: 'agreements', stageLabel: '閱讀官方注意事項', reason: '找不到：同意注意事項' },
    // The notices are ticked first, and the run is moved on for 同意 pressed by hand.
    writes: ['itinerary', 'error'],
    page: '/apply_1_2.aspx',
  },
  {
    what: 'the route planning page without the team name field',
    selector: '#con_txtTeamName',
    start: { stage: 'itinerary', page: '/apply_2.aspx' },
    error: { stage: 'itinerary', stageLabel: '填寫每日行程', reason: '找不到：隊伍名稱' },
    page: '/apply_2.aspx',
  },
  {
    what: 'the party page without the leader tab',
    selector: 'a[data-tab="leader"]',
    start: { stage: 'people', page: '/apply_3.aspx' },
    error: { stage: 'people', stageLabel: '填寫成員資料', reason: '找不到：領隊資料' },
    page: '/apply_3.aspx',
  },
]) {
  test(`${c.what}: the run ends naming it, and the page stays`, async () => {
    const site = withoutElement(h.useSite({ routeId: 'xueshan-main' }), c.selector);
    const app = application('common', SEVERAL, { startDate: site.options.dates[2].date });
    const first = await h.startRun(app, c.start);
    const panel = await h.endsInError(first, c.error, c.writes);
    assert.equal(panel.path, c.page);
    // The element is gone indeed, and nothing was sent for the user.
    assert.equal(await h.driver.executeScript('return document.querySelectorAll(arguments[0]).length', c.selector), 0);
    assert.equal(site.posts.filter((post) => post.path === c.page).length, 0);
  });
}
