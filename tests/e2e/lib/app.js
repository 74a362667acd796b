'use strict';
// Starts the real application (the test build) under WebKitWebDriver with a
// fresh home folder, so every test meets a first start. The session drives the
// application's own windows; the first one is "main".
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startSession } = require('./driver');

const ROOT = path.resolve(__dirname, '..', '..', '..');
// The build under test: the test build, or another made from the test preset
// (the sanitizer build) named by QV_TEST_BUILD_DIR. Its test PKI goes with it.
const BUILD = process.env.QV_TEST_BUILD_DIR || path.join(ROOT, 'build', 'test');
const APP_BINARY = process.env.QV_APP_BINARY || path.join(BUILD, 'src', 'main', 'quorvel-velstane');
const PKI_DIR = path.join(BUILD, 'test-pki');

// options: { home } to reuse a home folder (a restart), { env } for more variables,
// { binary } for another program than the build's.
// -> { driver, home, openLog, quit() }
async function startApp({ home, env = {}, binary = APP_BINARY } = {}) {
  const ownHome = !home;
  const homeDir = home || fs.mkdtempSync(path.join(os.tmpdir(), 'qv-home-'));
  const openLog = path.join(homeDir, 'opened-urls.log');
  const appEnv = { ...process.env, HOME: homeDir, QV_OPEN_LOG: openLog, ...env };
  delete appEnv.XDG_DATA_HOME;
  delete appEnv.XDG_CONFIG_HOME;
  delete appEnv.XDG_CACHE_HOME;
  const session = await startSession({
    binary, args: ['--automation'], env: appEnv, browserName: 'quorvel velstane',
  });
  return {
    driver: session.driver,
    home: homeDir,
    openLog,
    async quit() {
      try {
        await session.quit();
      } catch (error) {
        // Closing the last window ends the application, so the session may
        // find no window left to close.
        if (error.name !== 'NoSuchWindowError') throw error;
      } finally {
        if (ownHome) fs.rmSync(homeDir, { recursive: true, force: true });
      }
    },
  };
}

// Switches the session to the window whose page URL passes `test`, waiting
// for it to appear. Returns its handle.
async function switchToWindow(driver, test, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      if (test(await driver.getCurrentUrl())) return handle;
    }
    if (Date.now() > deadline) throw new Error('no such window');
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Calls shellPageApi.invokeBridge in the current window's page and reports how
// it settled: { ok: true, value } or { ok: false, error, type }.
async function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     if (!window.shellPageApi) { done({ missing: true }); return; }
     window.shellPageApi.invokeBridge(command, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    command,
    args,
  );
}

// Sets a mark in the current window's document and answers it; sameDocument
// holds while that document is still the one shown.
const markDocument = (driver) => driver.executeScript('window.__mark = Math.random(); return window.__mark;');
const sameDocument = async (driver, token) => (await driver.executeScript('return window.__mark')) === token;

module.exports = { startApp, switchToWindow, invoke, markDocument, sameDocument, APP_BINARY, PKI_DIR, ROOT, BUILD };
