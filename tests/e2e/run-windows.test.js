'use strict';
// The run and window methods in the real application, against the fake
// official site and the fake download host on loopback: a run's reservation and
// its flow script, the official window and what keeps it on the site, the calls
// it may make, the team editor window and the links that leave for the
// user's browser. One application serves the whole file, in order.
const { describe, test, before, beforeEach, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startApp, switchToWindow, invoke, markDocument, sameDocument } = require('./lib/app');
const { startServer } = require('../server');
const { createOfficialSite } = require('../server/official-site');
const { signedFlow, FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');

const OFFICIAL = 'https://localhost';
const ELSEWHERE = 'https://localhost:8443';
const { until, sleep } = require('./lib/run-harness');
const html = (text) => ({ headers: { 'content-type': 'text/html; charset=utf-8' }, body: text });

// A flow whose only work is to say which flow the page got.
const markerFlow = (sequence) => signedFlow({ sequence, script: `globalThis.runFlow = 'flow ${sequence}';` });

// An official page with every way out of the site that a page has.
const LEAVE_PAGE = `<!doctype html><title>leave</title>
<a id="link" href="${ELSEWHERE}/elsewhere.html">link</a>
<a id="plain" href="http://localhost/elsewhere.html">http</a>
<a id="blank" href="${OFFICIAL}/apply_1.aspx" target="_blank">new window</a>
<form id="form" action="${ELSEWHERE}/elsewhere.html" method="get"><input name="q" value="1"></form>
<form id="blankForm" action="${OFFICIAL}/apply_1.aspx" target="_blank" method="get"></form>`;
// An official page that embeds a page of another origin, which moves on inside its frame.
const FRAME_PAGE = `<!doctype html><title>framed</title><iframe id="frame" src="${ELSEWHERE}/inner.html"></iframe>`;
const INNER_PAGE = `<!doctype html><title>inner</title><p id="where">inner</p><a id="next" href="${ELSEWHERE}/inner-next.html">next</a>`;
const INNER_NEXT_PAGE = `<!doctype html><title>inner next</title><p id="where">inner next</p>`;
const ELSEWHERE_PAGE = '<!doctype html><title>elsewhere</title><p>elsewhere</p>';

const RECORD = {
  active: true, tabId: 1, stage: 'route', runId: '0b8e7a52-6a43-4d4c-9d8e-2f5a0c9a1e11', error: null,
  application: { org: '雪霸國家公園管理處', route: '(4級) 大劍線', numOfDays: 1 },
};

describe('run and window methods', () => {
  let server;
  let elsewhere;
  let app;
  let driver;
  let main;
  const helper = (request) => invoke(driver, 'helper', { request });
  const flowFeedRequests = () => server.requests.filter((r) => r.path === FLOW_FEED).length;
  const toMain = () => driver.switchTo().window(main);
  const toOfficial = () => switchToWindow(driver, (url) => url.startsWith(`${OFFICIAL}/`));
  async function changes() {
    await sleep(500);
    return driver.executeScript('const n = window.__changes; window.__changes = 0; return n;');
  }
  const mark = () => markDocument(driver);
  const samePage = (token) => sameDocument(driver, token);

  before(async () => {
    server = await startServer({ port: 443, mounts: [createOfficialSite().handler] });
    elsewhere = await startServer({ port: 8443 });
    server.route(FLOW_FEED, { body: markerFlow(2) });
    server.route(CATALOG_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    server.route('/leave.html', html(LEAVE_PAGE));
    server.route('/frame.html', html(FRAME_PAGE));
    elsewhere.route('/inner.html', html(INNER_PAGE));
    elsewhere.route('/inner-next.html', html(INNER_NEXT_PAGE));
    elsewhere.route('/elsewhere.html', html(ELSEWHERE_PAGE));
    app = await startApp();
    driver = app.driver;
    main = await driver.getWindowHandle();
    // The main page checks for updates at every load; those are done first.
    await until(() => server.requests.some((r) => r.path === APP_FEED), 'the main page\'s own checks');
    await sleep(500);
    await driver.executeScript(`window.__changes = 0;
      window.addEventListener('rozado:changed', () => { window.__changes += 1; });`);
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    await elsewhere?.close();
  });
  beforeEach(() => toMain());

  test('create takes a newer flow for the run; navigate opens the official window on the start page with it', async () => {
    assert.deepEqual(await helper({ method: 'create' }), { ok: true, value: { id: 1 } });
    assert.equal(flowFeedRequests(), 1, 'create checks the flow feed once');
    assert.equal(await changes(), 1);

    for (const [url, error] of [
      [undefined, 'Missing URL'],
      ['apply_1.aspx', 'Invalid URL'],
      ['http://localhost/apply_1.aspx', 'Invalid official URL'],
      [`${ELSEWHERE}/apply_1.aspx`, 'Invalid official URL'],
      ['https://localhost./apply_1.aspx', 'Invalid official URL'],
    ]) {
      assert.deepEqual(await helper({ method: 'navigate', url }), { ok: false, error, type: 'string' }, String(url));
    }
    assert.equal((await driver.getAllWindowHandles()).length, 1);

    assert.deepEqual(await helper({ method: 'navigate', url: `${OFFICIAL}:443/apply_1.aspx` }), { ok: true, value: null });
    await toOfficial();
    assert.equal(await driver.getCurrentUrl(), `${OFFICIAL}/apply_1.aspx`);
    assert.deepEqual(await driver.executeScript(
      'return [globalThis.runFlow, typeof rozadoChrome, chrome === rozadoChrome, innerWidth, innerHeight]'),
    ['flow 2', 'object', true, 1200, 850]);
    await toMain();
    assert.equal(await changes(), 0, 'navigate tells no page');
  });

  test('create refuses while the official window is open, while a run is reserved and while one is active', async () => {
    // The reservation of the run above is still pending, but the window comes first.
    assert.deepEqual(await helper({ method: 'create' }),
      { ok: false, error: '請先關閉之前的官方申請視窗', type: 'string' });
    assert.deepEqual(await helper({ method: 'close' }), { ok: true, value: null });
    await until(async () => (await driver.getAllWindowHandles()).length === 1, 'the official window to close');
    assert.equal(await changes(), 1, 'the window\'s end tells the main page');
    assert.deepEqual(await helper({ method: 'close' }), { ok: true, value: null }, 'no window is no error');
    assert.deepEqual(await helper({ method: 'reload' }), { ok: true, value: null }, 'no window is no error');

    const busy = { ok: false, error: '已有填表流程進行中，請先停止', type: 'string' };
    assert.deepEqual(await helper({ method: 'create' }), { ok: true, value: { id: 1 } });
    assert.deepEqual(await helper({ method: 'create' }), busy);
    assert.deepEqual(await helper({ method: 'set', area: 'session', values: { rozadoFormFiller: RECORD } }),
      { ok: true, value: null });
    assert.deepEqual(await helper({ method: 'create' }), busy);
    assert.deepEqual(await helper({ method: 'remove', area: 'session', key: 'rozadoFormFiller' }), { ok: true, value: null });
    assert.equal(await changes(), 3, 'one for the create, one for each write; none for a refusal');
  });

  test('a stop during a slow flow check ends the run before it starts, and the run\'s script stays', async () => {
    server.route(FLOW_FEED, { body: markerFlow(3), delayMs: 2500 });
    const checks = flowFeedRequests();
    await driver.executeScript(`window.__created = null;
      shellPageApi.invokeBridge('helper', { request: { method: 'create' } })
        .then((value) => { window.__created = { value }; }, (error) => { window.__created = { error }; });`);
    await until(() => flowFeedRequests() === checks + 1, 'the flow check');
    assert.deepEqual(await helper({ method: 'remove', area: 'session', key: 'rozadoFormFiller' }), { ok: true, value: null });
    await until(() => driver.executeScript('return window.__created !== null'), 'create to answer');
    assert.deepEqual(await driver.executeScript('return window.__created'), { error: '填表已停止' });
    assert.equal(await changes(), 1, 'the stop\'s write alone');

    // The flow adopted meanwhile waits for the next run; this window gets the last run's.
    assert.deepEqual(await helper({ method: 'navigate', url: `${OFFICIAL}/apply_1.aspx` }), { ok: true, value: null });
    await toOfficial();
    assert.equal(await driver.executeScript('return globalThis.runFlow'), 'flow 2');
    await toMain();
  });

  test('the official window stays on the site whatever leads it away, opens no window, and keeps its frames working', async () => {
    // navigate moves the open window; the init script it was built with comes along.
    assert.deepEqual(await helper({ method: 'navigate', url: `${OFFICIAL}/leave.html` }), { ok: true, value: null });
    await toOfficial();
    await until(async () => (await driver.getCurrentUrl()) === `${OFFICIAL}/leave.html`, 'the move');
    assert.equal(await driver.executeScript('return globalThis.runFlow'), 'flow 2');
    const handles = (await driver.getAllWindowHandles()).length;

    const ways = {
      'a link to another origin': 'document.getElementById("link").click()',
      'a link over http': 'document.getElementById("plain").click()',
      'a form to another origin': 'document.getElementById("form").submit()',
      'a script': `location.href = '${ELSEWHERE}/elsewhere.html'`,
      'about:blank': 'location.href = "about:blank"',
      'a link to a new window': 'document.getElementById("blank").click()',
      'a form to a new window': 'document.getElementById("blankForm").submit()',
    };
    for (const [way, script] of Object.entries(ways)) {
      await driver.executeScript(script);
      await sleep(800);
      assert.equal(await driver.getCurrentUrl(), `${OFFICIAL}/leave.html`, way);
      assert.equal(await driver.executeScript('return globalThis.runFlow'), 'flow 2', `${way}: still the run's page`);
    }
    assert.equal(await driver.executeScript(`return window.open('${OFFICIAL}/apply_1.aspx')`), null);
    await sleep(500);
    assert.equal((await driver.getAllWindowHandles()).length, handles, 'no window opened');
    assert.ok(!fs.existsSync(app.openLog), 'nothing went to the browser either');

    // The test harness itself cannot lead it away either.
    const token = await mark();
    await driver.get(`${ELSEWHERE}/elsewhere.html`).catch(() => {});
    await sleep(500);
    assert.equal(await driver.getCurrentUrl(), `${OFFICIAL}/leave.html`);
    assert.ok(await samePage(token));

    // A frame of another origin loads and moves on inside the official page;
    // the init script stays out of it.
    await driver.executeScript(`location.href = '${OFFICIAL}/frame.html'`);
    await until(async () => (await driver.getCurrentUrl()) === `${OFFICIAL}/frame.html`, 'the framing page');
    await driver.switchTo().frame(driver.findElement({ id: 'frame' }));
    await until(async () => (await driver.executeScript('return document.getElementById("where")?.textContent')) === 'inner', 'the frame');
    assert.deepEqual(await driver.executeScript('return [typeof globalThis.runFlow, typeof globalThis.rozadoChrome]'),
      ['undefined', 'undefined']);
    await driver.executeScript('document.getElementById("next").click()');
    await until(async () => (await driver.executeScript('return document.getElementById("where")?.textContent')) === 'inner next',
      'the frame to move on');
    await driver.switchTo().defaultContent();
    assert.equal(await driver.getCurrentUrl(), `${OFFICIAL}/frame.html`);

    // reload loads the page again, with the init script again.
    const before = await mark();
    await toMain();
    assert.deepEqual(await helper({ method: 'reload' }), { ok: true, value: null });
    await toOfficial();
    await until(async () => !(await samePage(before)), 'the reload');
    assert.equal(await driver.executeScript('return globalThis.runFlow'), 'flow 2');
    await toMain();
  });

  test('the official window may read its tab and the session and advance the run, and nothing else', async () => {
    assert.deepEqual(await helper({ method: 'set', area: 'session', values: { rozadoFormFiller: RECORD, other: 1 } }),
      { ok: true, value: null });
    const checks = flowFeedRequests();
    await toOfficial();
    const unauthorized = { ok: false, error: 'Unauthorized operation', type: 'string' };
    const calls = [
      [{ method: 'currentTab' }, { ok: true, value: { id: 1 } }],
      [{ method: 'get', area: 'session', keys: 'other' }, { ok: true, value: { other: 1 } }],
      [{ method: 'set', area: 'session', values: { rozadoFormFiller: { ...RECORD, stage: 'agreements' } } },
        { ok: true, value: null }],
      [{ method: 'set', area: 'session', values: { rozadoFormFiller: { ...RECORD, runId: 'another run' } } },
        { ok: false, error: 'Invalid workflow update', type: 'string' }],
      [{ method: 'get', area: 'session', keys: ['rozadoFormFiller'] },
        { ok: true, value: { rozadoFormFiller: { ...RECORD, stage: 'agreements' } } }],
      [{ method: 'get', area: 'local' }, unauthorized],
      [{ method: 'set', area: 'local', values: { x: 1 } }, unauthorized],
      [{ method: 'remove', area: 'session', key: 'other' }, unauthorized],
      [{ method: 'clear', area: 'session' }, unauthorized],
      ...['create', 'navigate', 'close', 'reload', 'members', 'external', 'routesGet', 'catalogStatus', 'catalogCheck',
        'flowStatus', 'flowCheck', 'flowRollback', 'appCheck', 'appInstall', 'noSuchMethod']
        .map((method) => [{ method, area: 'session', url: `${OFFICIAL}/apply_1.aspx` }, unauthorized]),
    ];
    for (const [request, answer] of calls) assert.deepEqual(await helper(request), answer, JSON.stringify(request));
    assert.equal((await driver.getAllWindowHandles()).length, 2, 'no window opened');
    assert.equal(flowFeedRequests(), checks, 'no check ran');
    await toMain();
    assert.equal(await changes(), 2, 'the main page\'s write and the official window\'s one accepted write');
  });

  test('closing the official window ends the run: the session is emptied and the main page told', async () => {
    assert.deepEqual(await helper({ method: 'close' }), { ok: true, value: null });
    await until(async () => (await driver.getAllWindowHandles()).length === 1, 'the official window to close');
    assert.deepEqual(await helper({ method: 'get', area: 'session' }), { ok: true, value: {} });
    assert.equal(await changes(), 1);
    // The run that was reserved and never written is over too.
    assert.deepEqual(await helper({ method: 'create' }), { ok: true, value: { id: 1 } });
    assert.equal(await changes(), 1);
  });

  test('members opens the team editor once and then brings it forward', async () => {
    assert.deepEqual(await helper({ method: 'members' }), { ok: true, value: null });
    assert.deepEqual(await helper({ method: 'members' }), { ok: true, value: null });
    const handles = await driver.getAllWindowHandles();
    assert.equal(handles.length, 2, 'one team editor');
    await switchToWindow(driver, (url) => url.endsWith('/pages/members.html'));
    assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [1100, 850]);
    await toMain();
    assert.equal(await changes(), 0);
  });

  test('external opens exactly the maker\'s product pages in the browser, as the parser writes them', async () => {
    const allowed = [
      ['https://quorvel.example/velstane', 'https://quorvel.example/velstane'],
      ['https://quorvel.example/velstane/privacy', 'https://quorvel.example/velstane/privacy'],
      // A plain prefix of the path; port, user, query and fragment are not looked at.
      ['HTTPS://Quorvel.EXAMPLE:443/velstane-other?a=1#top', 'https://quorvel.example/velstane-other?a=1#top'],
      ['https://me:secret@quorvel.example:8443/velstane', 'https://me:secret@quorvel.example:8443/velstane'],
      // Spaces, quotes and semicolons reach the opener as one argument.
      [`https://quorvel.example/velstane/a b'";x?q="1"; rm -rf`,
        'https://quorvel.example/velstane/a%20b\'%22;x?q=%221%22;%20rm%20-rf'],
    ];
    const refused = [
      ['https://www.quorvel.example/velstane', 'External URL is not allowed'],
      ['http://quorvel.example/velstane', 'External URL is not allowed'],
      ['https://quorvel.example./velstane', 'External URL is not allowed'],
      ['https://quorvel.example.other/velstane', 'External URL is not allowed'],
      ['https://quorvel.example/Velstane', 'External URL is not allowed'],
      ['https://quorvel.example/other/velstane', 'External URL is not allowed'],
      ['https://localhost/velstane', 'External URL is not allowed'],
      ['velstane', 'Invalid URL'],
      [7, 'Missing URL'],
    ];
    for (const [url] of allowed) assert.deepEqual(await helper({ method: 'external', url }), { ok: true, value: null }, url);
    for (const [url, error] of refused) {
      assert.deepEqual(await helper({ method: 'external', url }), { ok: false, error, type: 'string' }, String(url));
    }
    const opened = () => (fs.existsSync(app.openLog) ? fs.readFileSync(app.openLog, 'utf8').split('\n').slice(0, -1) : []);
    await until(() => opened().length === allowed.length, 'the opener');
    assert.deepEqual(opened().sort(), allowed.map(([, href]) => href).sort());
    assert.equal(await changes(), 0);
  });
});
