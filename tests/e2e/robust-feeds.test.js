'use strict';
// The real application against a download host whose three feeds answer
// garbage, started on a team.json whose values a hand edit gave the wrong
// types and on a damaged flow state and route list: the main window says what
// failed in each box, keeps the built-in flow and route list, and nothing on
// disk changes.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { startApp, switchToWindow } = require('./lib/app');
const { FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');
const { startServer } = require('../server');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const dataFolder = (home) => path.join(home, '.local', 'share', 'Tarnwick');

// Every value of the main page's own keys of a type it does not write.
const DAMAGED_TEAM = JSON.stringify({
  selectedTeamName: { name: '玉山隊' },
  selectedStartDate: 20301224,
  selectedRouteId: ['vadoro-main-two-days'],
  selectedMemberData: { members: 'all of us', watcher: 5 },
  kept: [1, '二', null],
});

// Each with what the flow box and the route-list box say of it.
// The two update files, damaged: cut short, and behind a byte-order mark.
const DAMAGED_FILES = {
  'team.json': DAMAGED_TEAM,
  'flow-updates.json': '{"highWater":7,"active":{"payload":"eyJ',
  'itinerary-catalog.json': '\uFEFF{"payload":"","signature":""}',
};

const GARBAGE = [
  { what: 'an HTML page', spec: { headers: { 'content-type': 'text/html' }, body: '<html>maintenance</html>' },
    flow: '流程更新格式錯誤', catalog: '行程更新格式錯誤' },
  { what: 'a JSON array', spec: { body: '[]' }, flow: '缺少流程內容', catalog: '缺少行程內容' },
  { what: 'an empty body', spec: { body: '' }, flow: '流程更新格式錯誤', catalog: '行程更新格式錯誤' },
  { what: 'binary bytes', spec: { body: { base64: Buffer.from([0xff, 0xfe, 0, 1, 0x80, 0x7b]).toString('base64') } },
    flow: '流程更新格式錯誤', catalog: '行程更新格式錯誤' },
  { what: 'JSON cut short', spec: { body: '{"payload":"eyJ' }, flow: '流程更新格式錯誤', catalog: '行程更新格式錯誤' },
];

describe('feeds that answer garbage', () => {
  let server;
  let app;
  const driver = () => app.driver;
  const boxes = () => driver().executeScript(() => [...document.querySelectorAll('main > details')].map((box) => ({
    texts: [...box.querySelectorAll('p')].map((p) => p.textContent),
    disabled: [...box.querySelectorAll('button')].map((b) => b.disabled),
  })));
  async function until(check, what, timeoutMs = 15000) {
    for (const deadline = Date.now() + timeoutMs; ;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
  // Presses a box's button and waits for the box to give its buttons back.
  async function press(box, index) {
    const before = server.requests.length;
    await driver().executeScript((b, i) => {
      const details = document.querySelectorAll('main > details')[b];
      details.open = true;
      details.querySelectorAll('button')[i].click();
    }, box, index);
    await until(async () => server.requests.length > before && !(await boxes())[box].disabled.some(Boolean),
      'the check to end');
    return (await boxes())[box].texts;
  }
  const garbageFeeds = (spec) => {
    for (const feed of [FLOW_FEED, CATALOG_FEED, APP_FEED]) server.route(feed, spec);
  };

  before(async () => {
    server = await startServer({ port: 443 });
    garbageFeeds(GARBAGE[0].spec);
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-robust-home-'));
    fs.mkdirSync(dataFolder(home), { recursive: true });
    for (const [name, text] of Object.entries(DAMAGED_FILES)) fs.writeFileSync(path.join(dataFolder(home), name), text);
    app = await startApp({ home });
    await switchToWindow(driver(), (url) => url.endsWith('/pages/popup.html'));
    // The checks the page makes at every load are done first.
    await until(() => server.requests.some((r) => r.path === APP_FEED), 'the main page\'s own checks');
    await until(async () => !(await boxes())[1].disabled.some(Boolean), 'the route-list update');
  });
  after(async () => {
    const home = app?.home;
    await app?.quit();
    await server?.close();
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  test('values of the wrong type in team.json are shown as nothing saved, and start stays disabled', async () => {
    const value = (id) => driver().findElement(By.id(id)).getAttribute('value');
    assert.equal(await value('team-name'), '');
    assert.equal(await value('start-date'), '');
    assert.equal(await value('route-id'), 'vadoro-main-two-days');
    assert.equal(await driver().findElement(By.id('member-status')).getText(), '尚未完成隊員資料');
    assert.equal(await driver().findElement(By.id('start')).isEnabled(), false);
  });

  for (const garbage of GARBAGE) {
    test(`${garbage.what}: each box says what failed and the route list stays`, async () => {
      garbageFeeds(garbage.spec);
      assert.deepEqual(await press(0, 0), [`目前流程：2026.11.12.1（隨附版本）\n${garbage.flow}`]);
      const [catalog, application] = await press(1, 0);
      assert.equal(catalog, garbage.catalog);
      assert.deepEqual((await press(1, 1))[1], '目前無法取得 App 更新，請稍後重試');
      assert.equal(application, (await boxes())[1].texts[1]);
      assert.equal(await driver().findElement(By.id('route-count')).getText(), '顯示 9 / 9 個行程');
    });
  }

  test('nothing on disk changed: the three files as they were, and no other', async () => {
    for (const [name, text] of Object.entries(DAMAGED_FILES)) {
      assert.equal(fs.readFileSync(path.join(dataFolder(app.home), name), 'utf8'), text, name);
    }
    assert.deepEqual(fs.readdirSync(dataFolder(app.home)).sort(), Object.keys(DAMAGED_FILES).sort());
  });
});
