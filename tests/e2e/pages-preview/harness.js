'use strict';
// Shows one page at a time in the real web engine (MiniBrowser under
// WebKitWebDriver) against the scripted host of fake-host.js, for the page
// paths that the real application cannot lead to. One window only: each
// page is loaded fresh with the host's state and script set before it.
const { By } = require('selenium-webdriver');
const { startSession } = require('../lib/driver.js');
const { pageHelpers } = require('../lib/pages.js');
const { startPreviewServer } = require('./server.js');

async function openPages() {
  const server = await startPreviewServer();
  const session = await startSession();
  const { driver } = session;
  const pages = {
    ...pageHelpers(driver),
    driver,

    // Loads a page of the web folder with the host holding the given state
    // and answering as scripted, and waits until the page has asked the host
    // for what it shows at start.
    async open(page, { local = {}, session: sessionArea = {}, script = {} } = {}) {
      await driver.get(`${server.origin}/fake/routes.json`);
      await driver.executeScript((state, steps) => {
        localStorage.clear();
        localStorage.setItem('fake-host:state', JSON.stringify(state));
        localStorage.setItem('fake-host:script', JSON.stringify(steps));
      }, { local, session: sessionArea }, script);
      await driver.get(`${server.origin}/pages/${page}`);
      await driver.findElement(By.css('main'));
    },
    async calls(method) {
      const all = await driver.executeScript(() => JSON.parse(localStorage.getItem('fake-host:calls') || '[]'));
      return method ? all.filter((call) => call.method === method) : all;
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

module.exports = { openPages };
