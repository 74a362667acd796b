'use strict';
// Drives the two pages in the real web engine (MiniBrowser under WebKitWebDriver)
// against the scripted host of fake-host.js. WebKitGTK's WebDriver on GTK 4 does
// not simulate pointer or key input, so the helpers act the way the page sees a
// user act: they set values and fire the input events, and click through the
// DOM; form validation and dialogs are the engine's own.
const fs = require('node:fs');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { startSession } = require('../lib/driver.js');
const { startPreviewServer } = require('./server.js');

const ARTIFACTS = path.resolve(__dirname, '../../artifacts');

async function openPages() {
  const server = await startPreviewServer();
  const session = await startSession();
  const { driver } = session;
  await driver.manage().window().setRect({ width: 540, height: 850 });

  const byId = (id) => driver.findElement(By.id(id));
  const pages = {
    driver,

    // Loads a page of the web folder with the host holding the given state.
    async open(page, { local = {}, session: sessionArea = {}, routes, script = {}, width = page === 'members.html' ? 1100 : 540 } = {}) {
      await driver.manage().window().setRect({ width, height: 850 });
      await driver.get(`${server.origin}/fake/routes.json`);
      await driver.executeScript((state, steps) => {
        localStorage.clear();
        localStorage.setItem('fake-host:state', JSON.stringify(state));
        localStorage.setItem('fake-host:script', JSON.stringify(steps));
      }, { local, session: sessionArea, ...(routes ? { routes } : {}) }, script);
      await driver.get(`${server.origin}/pages/${page}`);
      if (page === 'popup.html') {
        await pages.until(() => driver.executeScript(
          "return document.getElementById('member-status').textContent !== '正在載入隊員資料…'"), 'the first load');
      } else {
        await pages.until(() => driver.executeScript("return !!document.querySelector('#members fieldset')"),
          'the form');
      }
    },

    // From the main page, opens the team editor in a window of its own (the
    // host's `members` method does that in the application; here a second
    // WebDriver window on the same origin shares the host's state).
    async openTeamEditor() {
      const main = await driver.getWindowHandle();
      await driver.switchTo().newWindow('window');
      await driver.manage().window().setRect({ width: 1100, height: 850 });
      await driver.get(`${server.origin}/pages/members.html`);
      await pages.until(() => driver.executeScript("return !!document.querySelector('#members fieldset')"), 'the form');
      return {
        toMain: () => driver.switchTo().window(main),
        toEditor: async () => {
          const handles = await driver.getAllWindowHandles();
          await driver.switchTo().window(handles.find((handle) => handle !== main));
        },
        async close() {
          await this.toEditor();
          await driver.close();
          await driver.switchTo().window(main);
        },
      };
    },

    async until(condition, what, timeout = 5000) {
      await driver.wait(async () => Boolean(await condition()), timeout, `timed out waiting for ${what}`);
    },

    async value(id) {
      return driver.executeScript((e) => e.value, await byId(id));
    },
    text: async (id) => driver.executeScript((e) => e.textContent, await byId(id)),
    // Sets an input or select the way typing or choosing does, with its events.
    async set(id, value) {
      await driver.executeScript((e, v) => {
        e.value = v;
        e.dispatchEvent(new Event('input', { bubbles: true }));
        e.dispatchEvent(new Event('change', { bubbles: true }));
      }, await byId(id), value);
    },
    async click(id) {
      await driver.executeScript((e) => e.click(), await byId(id));
    },
    async clickSelector(selector) {
      await driver.executeScript((e) => e.click(), await driver.findElement(By.css(selector)));
    },
    // Clicks something that asks for confirmation, and answers the dialog.
    async clickAndAnswer(id, accept) {
      return pages.clickSelectorAndAnswer(`#${id}`, accept);
    },
    async clickSelectorAndAnswer(selector, accept) {
      await driver.executeScript((e) => setTimeout(() => e.click(), 0), await driver.findElement(By.css(selector)));
      const dialog = await driver.wait(async () => {
        try {
          return await driver.switchTo().alert();
        } catch {
          return null;
        }
      }, 5000, 'no confirmation dialog');
      const message = await dialog.getText();
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      return message;
    },
    async state(id) {
      return driver.executeScript((e) => ({ disabled: e.disabled, hidden: e.hidden }), await byId(id));
    },
    async optionLabels(id) {
      return driver.executeScript((e) => [...e.options].map((o) => o.textContent), await byId(id));
    },
    // Fills the named inputs inside the element that `selector` finds.
    async fill(selector, values) {
      await driver.executeScript((sel, entries) => {
        const container = document.querySelector(sel);
        for (const [name, value] of Object.entries(entries)) {
          const input = container.querySelector(`input[name="${name}"]`);
          if (!input) continue;
          input.value = value;
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }
      }, selector, values);
    },
    async chooseFile(id, file) {
      await byId(id).sendKeys(file);
    },

    // What the host holds, and what it was asked.
    async stored() {
      return driver.executeScript(() => JSON.parse(localStorage.getItem('fake-host:state')));
    },
    async calls(method) {
      const all = await driver.executeScript(() => JSON.parse(localStorage.getItem('fake-host:calls') || '[]'));
      return method ? all.filter((call) => call.method === method) : all;
    },
    // A storage write made elsewhere: the host saves it and tells every page.
    async hostWrites(area, values) {
      await driver.executeScript((a, v) => rozadoChrome.storage[a].set(v), area, values);
    },

    // Saves the whole page under tests/artifacts/ for a person to look at:
    // one picture per window height, top to bottom (name.png, name-2.png, ...).
    async screenshot(name) {
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      const [pageHeight, viewHeight] = await driver.executeScript(
        'return [document.documentElement.scrollHeight, window.innerHeight]');
      for (let part = 0, top = 0; top < pageHeight; part++, top += viewHeight) {
        await driver.executeScript('window.scrollTo(0, arguments[0])', top);
        const file = path.join(ARTIFACTS, part ? `${name}-${part + 1}.png` : `${name}.png`);
        fs.writeFileSync(file, await driver.takeScreenshot(), 'base64');
      }
      await driver.executeScript('window.scrollTo(0, 0)');
    },

    async close() {
      try {
        await session.quit();
      } finally {
        await server.close();
      }
    },
  };
  return pages;
}

module.exports = { openPages, ARTIFACTS };
