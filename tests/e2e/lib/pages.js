'use strict';
// Drives the application's own pages (the main window and the team editor) in
// the real application: a fresh home folder, optionally with a team.json laid
// down before the start, and the helpers that act as a user does. WebKitGTK's
// WebDriver does not simulate pointer or key input here, so the helpers set
// values and fire the input events, and click through the DOM; form
// validation, dialogs and file choosers are the engine's own.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { startApp, switchToWindow, ROOT } = require('./app');
const { LEADER, MEMBER_WANG, WATCHER } = require('./flow-fixtures');

const ARTIFACTS = path.join(ROOT, 'tests', 'artifacts');
const MAIN_PAGE = 'velstane://localhost/pages/popup.html';
const EDITOR_PAGE = 'velstane://localhost/pages/members.html';

// A small valid party as the team editor saves it (it has no home telephone input).
const PARTY = {
  watcher: { ...WATCHER, homePhone: '' },
  members: [LEADER, { ...MEMBER_WANG, homePhone: '' }],
};

// A date counted from today in Taiwan, as the pages count today.
function taipeiDate(daysFromToday) {
  const now = new Date(Date.now() + daysFromToday * 86400000);
  return new Intl.DateTimeFormat('sv-SE', { timeZone: 'Asia/Taipei' }).format(now);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Helpers that act on the window the session is switched to.
function pageHelpers(driver) {
  const byId = (id) => driver.findElement(By.id(id));
  const helpers = {
    async until(condition, what, timeoutMs = 10000) {
      for (const deadline = Date.now() + timeoutMs; ;) {
        if (await condition()) return;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await sleep(50);
      }
    },
    value: async (id) => driver.executeScript((e) => e.value, await byId(id)),
    text: async (id) => driver.executeScript((e) => e.textContent, await byId(id)),
    state: async (id) => driver.executeScript((e) => ({ disabled: e.disabled, hidden: e.hidden }), await byId(id)),
    optionLabels: async (id) => driver.executeScript((e) => [...e.options].map((o) => o.textContent), await byId(id)),
    // Sets an input or select the way typing or choosing does, with its events.
    async set(id, value) {
      await driver.executeScript((e, v) => {
        e.value = v;
        e.dispatchEvent(new Event('input', { bubbles: true }));
        e.dispatchEvent(new Event('change', { bubbles: true }));
      }, await byId(id), value);
    },
    click: async (id) => helpers.clickSelector(`#${id}`),
    async clickSelector(selector) {
      await driver.executeScript((e) => e.click(), await driver.findElement(By.css(selector)));
    },
    // Clicks something that asks for confirmation, answers the dialog, and
    // returns its question.
    clickAndAnswer: async (id, accept) => helpers.clickSelectorAndAnswer(`#${id}`, accept),
    async clickSelectorAndAnswer(selector, accept) {
      // The click runs after the script returns: the dialog blocks the page.
      await driver.executeScript((e) => setTimeout(() => e.click(), 0), await driver.findElement(By.css(selector)));
      let dialog = null;
      await helpers.until(async () => {
        dialog = await driver.switchTo().alert().catch(() => null);
        return dialog !== null;
      }, 'a confirmation dialog', 5000);
      const question = await dialog.getText();
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      return question;
    },
    // Fills the named inputs inside the element that `selector` finds.
    async fill(selector, values) {
      await driver.executeScript((sel, entries) => {
        const container = document.querySelector(sel);
        for (const [name, value] of Object.entries(entries)) {
          const input = container.querySelector(`input[name="${name}"]`);
          if (!input) throw new Error(`no input ${name} in ${sel}`);
          input.value = value;
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }
      }, selector, values);
    },
    chooseFile: async (id, file) => (await byId(id)).sendKeys(file),
    // The main page's two update boxes as the user sees them, in page order.
    boxes: () => driver.executeScript(() => [...document.querySelectorAll('main > details')].map((box) => ({
      open: box.open,
      summary: box.querySelector('summary').textContent,
      texts: [...box.querySelectorAll('p')].map((p) => p.textContent),
      buttons: [...box.querySelectorAll('button')].map((b) => ({ text: b.textContent, disabled: b.disabled, hidden: b.hidden })),
    }))),

    // Saves the window's page under tests/artifacts/ for a person to look at:
    // one picture per window height, top to bottom (name.png, name-2.png, …).
    async screenshot(name) {
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      // The parts of an earlier, longer page must not pass for this one's.
      for (const file of fs.readdirSync(ARTIFACTS)) {
        if (file === `${name}.png` || new RegExp(`^${name}-\\d+\\.png$`).test(file)) fs.rmSync(path.join(ARTIFACTS, file));
      }
      const [pageHeight, viewHeight] = await driver.executeScript(
        'return [document.documentElement.scrollHeight, window.innerHeight]');
      for (let part = 0, top = 0; top < pageHeight; part++, top += viewHeight) {
        await scrollTo(top);
        const file = path.join(ARTIFACTS, part ? `${name}-${part + 1}.png` : `${name}.png`);
        fs.writeFileSync(file, await driver.takeScreenshot(), 'base64');
      }
      await scrollTo(0);
    },
  };
  // A screenshot shows what was last painted: wait for the frame after the scroll.
  const scrollTo = (top) => driver.executeAsyncScript(`const [top, done] = arguments;
    window.scrollTo(0, top);
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`, top);
  return helpers;
}

// Starts the application with a fresh home; `local` (an object) is written as
// its team.json before the start. Waits for the main page and, unless `settle`
// is false, for its first load and the update checks that every load makes.
async function startPagesApp({ local, settle = true } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-pages-home-'));
  const dataFolder = path.join(home, '.local', 'share', 'Tarnwick');
  const teamFile = path.join(dataFolder, 'team.json');
  if (local) {
    fs.mkdirSync(dataFolder, { recursive: true });
    fs.writeFileSync(teamFile, JSON.stringify(local), { mode: 0o600 });
  }
  const app = await startApp({ home });
  const { driver } = app;
  const main = await driver.getWindowHandle();
  const page = pageHelpers(driver);

  const ui = {
    ...page,
    app,
    driver,
    home,
    dataFolder,
    teamFile,
    readTeam: () => JSON.parse(fs.readFileSync(teamFile, 'utf8')),
    toMain: () => driver.switchTo().window(main),
    // A script in the current page, through its own extension API; resolves
    // with how the call settled.
    storage(area, method, arg) {
      return driver.executeAsyncScript(
        `const [area, method, arg, done] = arguments;
         rozadoChrome.storage[area][method](arg).then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (error) => done({ ok: false, error: String(error) }));`,
        area, method, arg === undefined ? null : arg);
    },
    // The team editor, opened as the user does: by the main page's link.
    async openEditor() {
      await ui.toMain();
      await page.clickSelector('a[href="members.html"]');
      await switchToWindow(driver, (url) => url === EDITOR_PAGE);
      await ui.editorReady();
    },
    async editorReady() {
      await page.until(() => driver.executeScript("return document.querySelector('#members fieldset') !== null"),
        'the team editor\'s form');
    },
    // Loads the team editor's page again, which reads the stored party again.
    async reloadEditor() {
      await driver.navigate().refresh();
      await ui.editorReady();
    },
    // The route-list update and the application check that every load of the
    // main page starts by itself have answered.
    async updateChecksDone() {
      await ui.toMain();
      await page.until(async () => {
        const boxes = await page.boxes();
        if (boxes.length !== 2) return false;
        const [routeList, application] = boxes[1].texts;
        return routeList !== '' && routeList !== '正在更新行程清單…' && application !== '' && application !== '正在檢查 App 更新…';
      }, 'the main page\'s own update checks', 20000);
    },
    // The main page's first load has finished and so have the update checks
    // that every load starts by itself. The route list waits for a route-list
    // update under way, so the page is usable only after it.
    async mainLoaded() {
      await ui.updateChecksDone();
      await page.until(() => driver.executeScript(
        "return document.getElementById('member-status').textContent !== '正在載入隊員資料…'"), 'the main page\'s first load');
    },
    async quit() {
      try {
        await app.quit();
      } finally {
        fs.rmSync(home, { recursive: true, force: true });
      }
    },
  };

  await page.until(async () => (await driver.getCurrentUrl()) === MAIN_PAGE
    && (await driver.executeScript("return document.querySelectorAll('main > details').length === 2")), 'the main page');
  if (settle) await ui.mainLoaded();
  return ui;
}

module.exports = { startPagesApp, pageHelpers, PARTY, taipeiDate, ARTIFACTS, MAIN_PAGE, EDITOR_PAGE };
