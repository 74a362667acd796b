'use strict';
// Whole runs through the real application, the way a user makes them: the
// application with a fresh home folder under WebKitWebDriver, the fake
// official site (plain mode: the pages carry nothing but the site's own
// scripts) and the fake download host on https://localhost. The test works the
// main window, the team editor and the official window through their pages;
// WebKitGTK's WebDriver has no pointer or key input, so values are set with
// their input events and clicks go through the DOM.
const fs = require('node:fs');
const path = require('node:path');
const { startApp, switchToWindow, invoke } = require('./app');
const { startInstalledApp } = require('./installed-app');
const { startServer } = require('../../server');
const { createOfficialSite } = require('../../server/official-site');
const { FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./update-feeds');

const OFFICIAL = 'https://localhost';
const TITLES = {
  main: 'quorvel | velstane',
  official: '官方申請網站 · quorvel | velstane',
  members: '隊伍資料 · quorvel | velstane',
};
const PANEL_ID = 'vadoro-filler-status';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(check, what, timeoutMs = 20000) {
  for (const deadline = Date.now() + timeoutMs; ;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(150);
  }
}

const isOfficial = (url) => url.startsWith(`${OFFICIAL}/`);
const isEditor = (url) => url.endsWith('/pages/members.html');

// options: { installed: run a copy from an install folder of its own (its
//   process can be watched), site: options of the first fake site }
async function startRunHarness({ installed = false, site: siteOptions = {} } = {}) {
  let site = createOfficialSite(siteOptions);
  // Requests held back until the test lets them go: { test, hit, release }.
  const holds = new Set();
  const holdMount = async (req, res, body) => {
    const url = new URL(req.url, OFFICIAL);
    const fields = req.method === 'POST' ? Object.fromEntries(new URLSearchParams(body.toString('utf8'))) : {};
    for (const hold of holds) {
      if (!hold.test({ method: req.method, path: url.pathname, fields })) continue;
      hold.arrived();
      await hold.gate;
      break;
    }
    return false;
  };
  const server = await startServer({ port: 443, mounts: [holdMount, (req, res, body) => site.handler(req, res, body)] });
  server.route(FLOW_FEED, { status: 404 });
  server.route(CATALOG_FEED, { status: 404 });
  server.route(APP_FEED, { status: 204 });

  let app;
  try {
    app = installed ? await startInstalledApp() : await startApp();
  } catch (error) {
    await server.close();
    throw error;
  }
  const driver = () => app.driver;
  let main = await driver().getWindowHandle();

  const h = {
    app,
    server,
    get driver() { return driver(); },
    get site() { return site; },
    get home() { return app.home; },
    dataFolder: () => path.join(app.home, '.local', 'share', 'Tarnwick'),
    teamFile: () => path.join(h.dataFolder(), 'team.json'),
    until,
    sleep,

    // A fresh fake site for the next run (the site keeps one visit's state).
    useSite(options = {}) {
      site = createOfficialSite(options);
      return site;
    },
    // Holds back the next requests that pass `test` ({ method, path, fields })
    // until release(); `hit` settles when the first one arrives.
    hold(test) {
      let arrived;
      let open;
      const hold = {
        test,
        hit: new Promise((resolve) => { arrived = resolve; }),
        gate: new Promise((resolve) => { open = resolve; }),
        arrived: () => arrived(),
        release() { holds.delete(hold); open(); },
      };
      holds.add(hold);
      return hold;
    },
    releaseHolds() {
      for (const hold of [...holds]) hold.release();
    },

    // -- windows
    toMain: () => driver().switchTo().window(main),
    toOfficial: () => switchToWindow(driver(), isOfficial),
    toEditor: () => switchToWindow(driver(), isEditor),
    async windowCount() {
      return (await driver().getAllWindowHandles()).length;
    },
    // After the same process came back as a new build (see installed-app).
    async reattach() {
      await app.attach();
      main = await driver().getWindowHandle();
    },

    // -- the current window's page
    script: (text, ...args) => driver().executeScript(text, ...args),
    // Sets an input or select as typing or choosing does, with its events.
    async set(id, value) {
      await h.script(`const e = document.getElementById(arguments[0]);
        e.value = arguments[1];
        e.dispatchEvent(new Event('input', { bubbles: true }));
        e.dispatchEvent(new Event('change', { bubbles: true }));`, id, value);
    },
    click: (selector) => h.script('document.querySelector(arguments[0]).click()', selector),
    text: (id) => h.script('return document.getElementById(arguments[0]).textContent', id),
    state: (id) => h.script(`const e = document.getElementById(arguments[0]);
      return { disabled: e.disabled, hidden: e.hidden };`, id),
    // Clicks something that asks for confirmation and answers the dialog.
    async clickAndAnswer(selector, accept = true) {
      await h.script('setTimeout(() => document.querySelector(arguments[0]).click(), 0)', selector);
      const dialog = await until(async () => {
        try {
          return await driver().switchTo().alert();
        } catch {
          return null;
        }
      }, 'the confirmation dialog', 5000);
      const message = await dialog.getText();
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      return message;
    },

    // -- the host, asked from the main page
    async helper(request) {
      await h.toMain();
      return invoke(driver(), 'helper', { request });
    },
    async record() {
      const answer = await h.helper({ method: 'get', area: 'session', keys: 'rozadoFormFiller' });
      if (!answer.ok) throw new Error(`session read failed: ${answer.error}`);
      return answer.value.rozadoFormFiller;
    },
    // Waits until the run's record is no longer active, and returns it.
    async waitForEnd(timeoutMs = 420000) {
      return until(async () => {
        const record = await h.record();
        return record && record.active === false ? record : null;
      }, 'the end of the run', timeoutMs);
    },
    async waitForStage(stage, timeoutMs = 60000) {
      return until(async () => (await h.record())?.stage === stage, `the stage ${stage}`, timeoutMs);
    },

    // -- the main window
    // The main page after its first load, and the update checks every load makes.
    async mainReady() {
      await h.toMain();
      await until(() => h.script("return document.getElementById('member-status').textContent !== '正在載入隊員資料…'"),
        'the main page\'s first load');
      await until(() => server.requests.some((r) => r.path === APP_FEED), 'the main page\'s update checks');
      await until(() => h.script(`return [...document.querySelectorAll('details p[role=status]')]
        .every((p) => p.textContent && !p.textContent.startsWith('正在'))`), 'the update boxes\' first answers');
    },
    // From now on logs, in the main page, the stage it reads after each
    // change notice and each text its status line shows.
    async watchMain() {
      await h.toMain();
      await h.script(`if (!window.__watch) {
          window.__watch = { heard: 0, seen: [], statuses: [] };
          window.addEventListener('rozado:changed', async () => {
            const watch = window.__watch;
            const turn = watch.heard++;
            const record = (await rozadoChrome.storage.session.get('rozadoFormFiller')).rozadoFormFiller;
            watch.seen[turn] = record ? record.stage + (record.active === true ? '' : ' (ended)') : 'no run';
          });
          const status = document.getElementById('status');
          new MutationObserver(() => {
            const list = window.__watch.statuses;
            if (list[list.length - 1] !== status.textContent) list.push(status.textContent);
          }).observe(status, { childList: true, characterData: true, subtree: true });
        }
        window.__watch.seen = [];
        window.__watch.heard = 0;
        window.__watch.statuses = [];`);
    },
    async mainLog() {
      await h.toMain();
      const watch = await h.script('return window.__watch');
      // In the order of the notices; consecutive repeats are one stage, as
      // several notices may read the same record.
      const stages = watch.seen.filter((s) => s !== null && s !== undefined);
      return { statuses: watch.statuses, stages: stages.filter((s, i) => i === 0 || stages[i - 1] !== s) };
    },
    // What the main window shows of the run.
    async mainView() {
      await h.toMain();
      return h.script(`const $ = (id) => document.getElementById(id);
        return { status: $('status').textContent, members: $('member-status').textContent,
          start: $('start').disabled ? 'disabled' : 'enabled', stop: $('stop').hidden ? 'hidden' : 'shown',
          route: $('route-id').disabled ? 'disabled' : 'enabled', teamName: $('team-name').value,
          startDate: $('start-date').value, routeId: $('route-id').value };`);
    },
    // Chooses the route, team name and start date, and presses start.
    async start({ routeId, teamName, startDate }) {
      await h.toMain();
      await h.set('route-id', routeId);
      await h.set('team-name', teamName);
      await h.set('start-date', startDate);
      await until(async () => !(await h.state('start')).disabled, 'the start button to be enabled', 5000);
      await h.click('#start');
      await until(() => h.officialOpen(), 'the official window');
    },
    async officialOpen() {
      for (const handle of await driver().getAllWindowHandles()) {
        await driver().switchTo().window(handle);
        if (isOfficial(await driver().getCurrentUrl())) return true;
      }
      return false;
    },
    async stop() {
      await h.toMain();
      await h.click('#stop');
      await until(async () => (await h.text('status')) === '已停止。官方頁面可繼續手動填寫。', 'the stop');
    },

    // -- the team editor
    // Opens the team editor from the main page's link, as the user does.
    async openEditor() {
      await h.toMain();
      await h.click('a[href="members.html"]');
      await h.toEditor();
      await until(() => h.script("return !!document.querySelector('#members fieldset')"), 'the team editor\'s form');
    },
    // Types a party into the team editor and saves it. The leader's block is
    // the editor's first and cannot move; it is typed last, after the others.
    async enterParty({ leader, others, watcher }) {
      await h.openEditor();
      const blocks = await h.script("return document.querySelectorAll('#members fieldset').length");
      for (let i = blocks - 1; i < others.length; i += 1) await h.click('#add');
      const fill = `const [index, values] = arguments;
        const block = document.querySelectorAll('#members fieldset')[index];
        for (const [name, value] of Object.entries(values)) {
          const input = block.querySelector('input[name="' + name + '"]');
          input.value = value;
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }`;
      for (const [i, person] of others.entries()) await h.script(fill, i + 1, typed(person));
      await h.script(fill, 0, typed(leader));
      await h.script(`for (const [name, value] of Object.entries(arguments[0])) {
          const input = document.querySelector('#watcher input[name="' + name + '"]');
          input.value = value;
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }`, typed(watcher));
      return h.saveParty(1 + others.length);
    },
    // Removes every block but the leader's, with their remove buttons, and saves.
    async leaderAlone() {
      await h.openEditor();
      await h.script("document.querySelectorAll('#members button.remove').forEach((b) => b.click())");
      return h.saveParty(1);
    },
    async saveParty(count) {
      const saved = `已儲存 ${count} 位成員與留守人。現在可以點瀏覽器工具列的Tarnwick，選日期並開始。`;
      await h.script("const box = document.getElementById('consent'); if (!box.checked) box.click();");
      await h.script("document.getElementById('status').textContent = ''");
      await h.click('button[type=submit]');
      const status = await until(async () => h.text('status'), 'the team editor\'s save', 10000);
      if (status !== saved) throw new Error(`the team editor did not save: ${status}`);
      await h.toMain();
      await until(async () => (await h.text('member-status')) === `已準備 ${count} 位成員（含領隊）與 1 位留守人`,
        'the main window to see the party');
    },

    // -- the official window
    async panel() {
      await h.toOfficial();
      try {
        return await h.script(`const panel = document.getElementById('${PANEL_ID}');
          return panel && { text: panel.textContent, role: panel.getAttribute('role'), path: location.pathname,
            styled: panel.hasAttribute('style') };`);
      } catch {
        return undefined; // the page was between two documents
      }
    },
    async panelShows(test, what, timeoutMs = 60000) {
      return until(async () => {
        const panel = await h.panel();
        return panel && test(panel.text) ? panel : null;
      }, what, timeoutMs);
    },
    // Marks the official window's document; true while the same one is shown.
    async markOfficial() {
      await h.toOfficial();
      const token = String(Math.random());
      await h.script('window.__mark = arguments[0]', token);
      return async () => {
        await h.toOfficial();
        try {
          return (await h.script('return window.__mark')) === token;
        } catch {
          return false;
        }
      };
    },

    async close() {
      h.releaseHolds();
      try {
        await app.quit();
      } finally {
        await server.close();
      }
    },
  };
  return h;
}

// What the team editor's inputs get for a person: every field but the ones
// the editor has no input for.
function typed(person) {
  const { leader, homePhone, posted, ...fields } = person;
  return fields;
}

// The team.json text, or null when there is none.
function readTeamFile(h) {
  return fs.existsSync(h.teamFile()) ? fs.readFileSync(h.teamFile(), 'utf8') : null;
}

module.exports = { startRunHarness, readTeamFile, until, sleep, TITLES, OFFICIAL };
