'use strict';
// A navigation that the official or the members window refuses is cancelled
// before its request leaves: a second HTTPS host counts every request and
// every connection that reaches it, and the window keeps the very document it
// showed. The frames the official site embeds (its human check on another host,
// about:blank frames) still load, also when the page tries to leave before they
// do, and a navigation after a refused one goes ahead. A refusal is the
// refusing window's alone. One application serves the whole file, in order.
const { describe, test, before, beforeEach, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, switchToWindow, invoke, BUILD, markDocument, sameDocument } = require('./lib/app');
const { startServer } = require('../server');
const { createOfficialSite } = require('../server/official-site');
const { FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');

const OFFICIAL = 'https://localhost';
const ELSEWHERE = 'https://localhost:8443';
const { until, sleep } = require('./lib/run-harness');
const html = (text) => ({ headers: { 'content-type': 'text/html; charset=utf-8' }, body: text });

// Every way a page has to lead its window to the other host, as a script run in
// the page; each names its own path so that the other host can tell them apart.
const form = (action, method, target = '') => `{ const f = document.createElement('form');
  f.action = '${action}'; f.method = '${method}'; f.target = '${target}';
  const i = document.createElement('input'); i.name = 'idNumber'; i.value = 'A123456789'; f.append(i);
  document.body.append(f); f.submit(); }`;
const link = (href, target = '') => `{ const a = document.createElement('a'); a.href = '${href}';
  a.target = '${target}'; a.textContent = 'away'; document.body.append(a); a.click(); }`;
const WAYS = {
  'a link': link(`${ELSEWHERE}/link`),
  'a form post': form(`${ELSEWHERE}/post`, 'post'),
  'a script navigation': `location.href = '${ELSEWHERE}/script'`,
  'window.open': `window.open('${ELSEWHERE}/open')`,
  'a target="_blank" link': link(`${ELSEWHERE}/blank-link`, '_blank'),
  'a form aimed at a new window': form(`${ELSEWHERE}/blank-form`, 'post', '_blank'),
};

const FRAMES_PAGE = `<!doctype html><title>frames</title>
<iframe id="blank" src="about:blank"></iframe><iframe id="empty"></iframe>`;

describe('refused navigations send nothing', () => {
  let server;
  let site;
  let elsewhere;
  let app;
  let driver;
  let main;
  const helper = (request) => invoke(driver, 'helper', { request });
  const toMain = () => driver.switchTo().window(main);
  const toOfficial = () => switchToWindow(driver, (url) => url.startsWith(`${OFFICIAL}/`));
  const mark = () => markDocument(driver);
  const samePage = (token) => sameDocument(driver, token);
  const reached = () => elsewhere.requests.map((r) => `${r.method} ${r.path}`);

  const page = () => driver.executeScript('return [location.href, document.title, document.body?.innerText.trim().length > 0]');

  // Runs each way out in the current window and checks that the window kept its
  // document and that the other host saw nothing, not even a connection.
  async function leaveEveryWay(ways, url) {
    for (const [way, script] of Object.entries(ways)) {
      const token = await mark();
      const connections = elsewhere.connections;
      await driver.executeScript(script);
      await sleep(800);
      assert.equal(await driver.getCurrentUrl(), url, way);
      assert.ok(await samePage(token), `${way}: the same document`);
      assert.deepEqual(reached(), [], `${way}: nothing reached the other host`);
      assert.equal(elsewhere.connections, connections, `${way}: no connection to the other host`);
    }
  }

  before(async () => {
    site = createOfficialSite({ humanCheck: `${ELSEWHERE}/human-check` });
    server = await startServer({ port: 443, mounts: [site.handler] });
    elsewhere = await startServer({ port: 8443 });
    server.route(FLOW_FEED, { status: 404 });
    server.route(CATALOG_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    server.route('/redirect', { status: 302, headers: { location: `${ELSEWHERE}/redirected` } });
    server.route('/redirect-twice', { status: 302, headers: { location: `${OFFICIAL}/redirect` } });
    server.route('/frames.html', html(FRAMES_PAGE));
    server.route('/next', html('<!doctype html><title>next</title><p>next'));
    elsewhere.route('/human-check', html('<!doctype html><title>check</title><p id="check">check</p>'));
    app = await startApp();
    driver = app.driver;
    main = await driver.getWindowHandle();
    assert.deepEqual(await helper({ method: 'navigate', url: `${OFFICIAL}/apply_2.aspx` }), { ok: true, value: null });
    await toOfficial();
    await until(async () => (await driver.executeScript('return document.readyState')) === 'complete', 'the page');
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    await elsewhere?.close();
  });
  beforeEach(() => { elsewhere.requests.length = 0; });

  // Only the module stops a refused redirect (the page never announced it).
  test('the web-process module is loaded: a refused redirect from the site sends nothing', async () => {
    await toOfficial();
    const token = await mark();
    await driver.executeScript(`location.href = '${OFFICIAL}/redirect'`);
    await until(() => server.requests.some((r) => r.path === '/redirect'), 'the redirect');
    await sleep(800);
    assert.ok(await samePage(token), 'the same document');
    assert.deepEqual(reached(), [], 'the redirect reached the other host: the web-process module is not loaded');
  });

  test('the official window: no way out reaches the other host, and the window keeps its page', async () => {
    await toOfficial();
    const url = `${OFFICIAL}/apply_2.aspx`;
    await leaveEveryWay({
      ...WAYS,
      'a script navigation with a fragment': `location.href = '${ELSEWHERE}/fragment#part'`,
      'a redirect from the site': `location.href = '${OFFICIAL}/redirect'`,
      'a redirect after one within the site': `location.href = '${OFFICIAL}/redirect-twice'`,
    }, url);
    assert.ok(['/redirect', '/redirect-twice'].every((p) => server.requests.some((r) => r.path === p)),
      'the redirects within the site were followed');
    // The test harness cannot lead it away either.
    const token = await mark();
    await driver.get(`${ELSEWHERE}/driver`).catch(() => {});
    await sleep(500);
    assert.equal(await driver.getCurrentUrl(), url);
    assert.ok(await samePage(token));
    assert.deepEqual(reached(), []);
    assert.equal((await driver.getAllWindowHandles()).length, 2, 'no window opened');
  });

  test('a refused about:blank on a postback page leaves the page as it was and sends nothing again', async () => {
    await toOfficial();
    // The site's own postback: the page comes back as the answer to a POST.
    await driver.executeScript("document.forms['form1'].submit()");
    await until(async () => site.posts.length === 1 && (await driver.executeScript('return document.readyState')) === 'complete',
      'the postback');
    const loads = site.loads.length;
    const token = await mark();
    await driver.executeScript("location.href = 'about:blank'");
    await sleep(1000);
    assert.equal(await driver.getCurrentUrl(), `${OFFICIAL}/apply_2.aspx`);
    assert.ok(await samePage(token), 'the same document');
    assert.equal(site.posts.length, 1, 'the POST was not sent again');
    assert.equal(site.loads.length, loads, 'nothing was loaded again');
  });

  test('the site\'s frames load: the human check of another host and about:blank frames', async () => {
    await toOfficial();
    await driver.executeScript(`location.href = '${OFFICIAL}/apply_4.aspx'`);
    await until(async () => (await driver.getCurrentUrl()) === `${OFFICIAL}/apply_4.aspx`, 'the confirmation page');
    await driver.switchTo().frame(driver.findElement({ id: 'human-check' }));
    await until(async () => (await driver.executeScript('return document.getElementById("check")?.textContent')) === 'check',
      'the human check');
    await driver.switchTo().defaultContent();
    assert.deepEqual(reached(), ['GET /human-check']);

    await driver.executeScript(`location.href = '${OFFICIAL}/frames.html'`);
    await until(async () => (await driver.getCurrentUrl()) === `${OFFICIAL}/frames.html`, 'the page of frames');
    await until(() => driver.executeScript(`return ['blank', 'empty'].every((id) => {
      const frame = document.getElementById(id);
      return frame.contentDocument?.readyState === 'complete' && frame.contentWindow.location.href === 'about:blank';
    })`), 'the about:blank frames');
    // A script may write into them, as widgets do.
    assert.equal(await driver.executeScript(`const d = document.getElementById('blank').contentDocument;
      d.body.innerHTML = '<p id="w">written</p>'; return d.getElementById('w').textContent;`), 'written');
  });

  test('the members window: no way out reaches the other host, and the window keeps its page', async () => {
    await toMain();
    assert.deepEqual(await helper({ method: 'members' }), { ok: true, value: null });
    await switchToWindow(driver, (url) => url.endsWith('/pages/members.html'));
    await until(async () => (await driver.executeScript('return document.readyState')) === 'complete', 'the team editor');
    const url = await driver.getCurrentUrl();
    await leaveEveryWay({ ...WAYS, 'a link over http': link('http://localhost:8443/plain') }, url);
    assert.equal((await driver.getAllWindowHandles()).length, 3, 'no window opened');
  });

  // The page goes on somewhere allowed a moment after a refused navigation, and
  // stays busy for a while after asking, as pages do.
  test('the official window: a navigation right after a refused one loads', async () => {
    await toOfficial();
    const refusals = {
      'another host': `location.href = '${ELSEWHERE}/away';`,
      'a form post to another host': `${form(`${ELSEWHERE}/away-post`, 'post')};`,
      'about:blank': "location.href = 'about:blank';",
    };
    const lost = [];
    for (const [way, refused] of Object.entries(refusals)) {
      for (const busyMs of [0, 20]) {
        for (let i = 1; i <= 5; i++) {
          await driver.executeScript(`location.href = '${OFFICIAL}/apply_2.aspx'`);
          await until(async () => (await driver.executeScript('return document.readyState')) === 'complete'
            && (await driver.getCurrentUrl()) === `${OFFICIAL}/apply_2.aspx`, 'the page');
          const before = server.requests.filter((r) => r.path === '/next').length;
          await driver.executeScript(`${refused} setTimeout(() => { location.href = '${OFFICIAL}/next';
            const t = Date.now(); while (Date.now() - t < ${busyMs}); }, 0);`);
          const moved = await until(async () => (await driver.getCurrentUrl()) === `${OFFICIAL}/next`
            && server.requests.filter((r) => r.path === '/next').length === before + 1, 'next', 3000)
            .then(() => true, () => false);
          if (!moved) lost.push(`${way}, busy ${busyMs} ms, try ${i}`);
        }
      }
    }
    assert.deepEqual(lost, []);
    assert.deepEqual(reached(), []);
  });

  // The human check on another host (with a frame of its own) and a frame of
  // the site, on a page that tries to leave before they load.
  test('the official window: a refused navigation leaves the page and its frames loading', async () => {
    await toOfficial();
    const framePage = (name, inner = '') => html(`<!doctype html><title>${name}</title>
      <script>top.postMessage('loaded ${name}', '*')</script>${inner ? `<iframe src="${inner}"></iframe>` : ''}`);
    elsewhere.route('/check', { ...framePage('check', `${ELSEWHERE}/check-inner`), delayMs: 300 });
    elsewhere.route('/check-inner', { ...framePage('check-inner'), delayMs: 100 });
    server.route('/site-frame', { ...framePage('site-frame'), delayMs: 300 });
    const ways = {
      'a script navigation': `location.href = '${ELSEWHERE}/away';`,
      'a link': link(`${ELSEWHERE}/away`),
      'a form post': form(`${ELSEWHERE}/away`, 'post'),
      'about:blank': "location.href = 'about:blank';",
    };
    const seen = {};
    for (const [i, [way, leave]] of Object.entries(ways).entries()) {
      server.route(`/frames-away-${i}`, html(`<!doctype html><title>frames</title><script>
        let loaded = 0, unloads = 0;
        const show = () => { document.title = \`frames \${loaded}, beforeunload \${unloads}\`; };
        addEventListener('message', (e) => { if (String(e.data).startsWith('loaded')) { loaded++; show(); } });
        addEventListener('beforeunload', () => { unloads++; show(); });
        </script><iframe src="${ELSEWHERE}/check"></iframe><iframe src="/site-frame"></iframe><script>${leave}</script>`));
      await driver.executeScript(`location.href = '${OFFICIAL}/frames-away-${i}'`);
      await until(async () => (await driver.getCurrentUrl()) === `${OFFICIAL}/frames-away-${i}`, 'the page of frames');
      await until(async () => (await driver.getTitle()) === 'frames 3, beforeunload 0', way, 4000).catch(() => {});
      await sleep(300);
      seen[way] = await driver.getTitle();
    }
    assert.deepEqual(seen, Object.fromEntries(Object.keys(ways).map((way) => [way, 'frames 3, beforeunload 0'])));
    assert.deepEqual(reached().filter((r) => r.includes('/away')), []);
  });

  test('a refusal stays with its window: the official page refused the team editor, which then opens', async () => {
    await toMain();
    await switchToWindow(driver, (url) => url.endsWith('/pages/members.html'));
    await driver.close();
    await toOfficial();
    const token = await mark();
    await driver.executeScript("location.href = 'velstane://localhost/pages/members.html'");
    await sleep(800);
    assert.ok(await samePage(token), 'the official window kept its page');
    for (let i = 0; i < 2; i++) {
      await toMain();
      assert.deepEqual(await helper({ method: 'members' }), { ok: true, value: null });
      await switchToWindow(driver, (url) => url.endsWith('/pages/members.html'));
      await until(async () => (await driver.executeScript('return document.readyState')) === 'complete', 'the team editor');
      const [url, title, text] = await page();
      assert.equal(url, 'velstane://localhost/pages/members.html', `opening ${i + 1}`);
      assert.notEqual(title, '', `opening ${i + 1}: a title`);
      assert.ok(text, `opening ${i + 1}: a page with text`);
      if (i === 0) await driver.close();
    }
  });

  test('a refusal stays with its window: the team editor refused the start page, which a new official window then shows', async () => {
    await switchToWindow(driver, (url) => url.endsWith('/pages/members.html'));
    const token = await mark();
    await driver.executeScript(`location.href = '${OFFICIAL}/apply_1.aspx'`);
    await sleep(800);
    assert.ok(await samePage(token), 'the team editor kept its page');
    await toMain();
    assert.deepEqual(await helper({ method: 'close' }), { ok: true, value: null });
    await until(async () => {
      const handles = await driver.getAllWindowHandles();
      for (const handle of handles) {
        await driver.switchTo().window(handle);
        if ((await driver.getCurrentUrl()).startsWith(`${OFFICIAL}/`)) return false;
      }
      return true;
    }, 'the official window to close');
    await toMain();
    const loads = site.loads.filter((l) => l.path === '/apply_1.aspx').length;
    assert.deepEqual(await helper({ method: 'navigate', url: `${OFFICIAL}/apply_1.aspx` }), { ok: true, value: null });
    await switchToWindow(driver, (url) => url === `${OFFICIAL}/apply_1.aspx`);
    await until(async () => (await driver.executeScript('return document.readyState')) === 'complete', 'the start page');
    const [, , text] = await page();
    assert.ok(text, 'the start page shows');
    assert.equal(site.loads.filter((l) => l.path === '/apply_1.aspx').length, loads + 1, 'the site served it');
  });
});

// The web-process module is found beside an installed program too, wherever
// `cmake --install` put the tree.
describe('an installed copy', () => {
  let scratch;
  let server;
  let elsewhere;
  let app;
  before(async () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-navigation-'));
    execFileSync('cmake', ['--install', BUILD, '--prefix', scratch], { stdio: ['ignore', 'ignore', 'inherit'] });
    server = await startServer({ port: 443 });
    elsewhere = await startServer({ port: 8443 });
    server.route(FLOW_FEED, { status: 404 });
    server.route(CATALOG_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    server.route('/page.html', html('<!doctype html><title>page</title>'));
    app = await startApp({ binary: path.join(scratch, 'bin', 'quorvel-velstane') });
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    await elsewhere?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('cancels a refused navigation before its request leaves', async () => {
    const { driver } = app;
    assert.deepEqual(await invoke(driver, 'helper', { request: { method: 'navigate', url: `${OFFICIAL}/page.html` } }),
      { ok: true, value: null });
    await switchToWindow(driver, (url) => url === `${OFFICIAL}/page.html`);
    const token = await driver.executeScript('window.__mark = Math.random(); return window.__mark;');
    await driver.executeScript(WAYS['a form post']);
    await sleep(800);
    assert.equal(await driver.executeScript('return window.__mark'), token, 'the same document');
    assert.deepEqual(elsewhere.requests.map((r) => r.path), []);
  });
});
