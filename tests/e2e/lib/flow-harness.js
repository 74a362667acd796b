'use strict';
// Runs the form-filling flow (engine.js as built) in a real WebKit browser
// against the fake official site on https://localhost, with the site's test
// mode standing in for the official window's init script. One browser and one
// server per test file; each test takes a fresh site with useSite().
const path = require('node:path');
const { randomUUID } = require('node:crypto');
const { startServer } = require('../../server');
const { startSession } = require('./driver');
const assert = require('node:assert/strict');
const { createOfficialSite } = require('../../server/official-site');

const ROOT = path.resolve(__dirname, '../../..');
// The build whose engine.js runs: the test build, or another (the bench's).
const BUILD = process.env.QV_TEST_BUILD_DIR || path.join(ROOT, 'build/test');
const OUT = path.join(BUILD, 'web/out');
const PKI = path.join(BUILD, 'test-pki');
const ORIGIN = 'https://localhost';

async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// pages: extra static pages { '/path': html } served beside the site.
async function startHarness({ pages = {} } = {}) {
  let site = null;
  const staticPages = async (req, res) => {
    const page = pages[new URL(req.url, ORIGIN).pathname];
    if (page === undefined) return false;
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page);
    return true;
  };
  const server = await startServer({
    port: 443,
    cert: path.join(PKI, 'localhost.pem'),
    key: path.join(PKI, 'localhost.key'),
    mounts: [staticPages, (req, res, body) => (site ? site.handler(req, res, body) : false)],
  });
  let browser;
  try {
    browser = await startSession({ capabilities: { acceptInsecureCerts: true } });
  } catch (error) {
    await server.close();
    throw error;
  }
  const { driver } = browser;

  const harness = {
    driver,
    ORIGIN,
    waitUntil,
    get site() { return site; },
    useSite(options = {}) {
      site = createOfficialSite({ ...options, test: { out: OUT, ...options.test } });
      return site;
    },
    // Writes the run's first record as the controller does and opens the
    // page; stage and page allow starting later in the run.
    async startRun(application, { stage = 'route', page = '/apply_1.aspx', record = {} } = {}) {
      const first = { active: true, tabId: 1, stage, runId: randomUUID(), error: null, application, ...record };
      site.session.setRecord(first);
      await driver.get(ORIGIN + page);
      return first;
    },
    // Waits until the run has ended (or, with `until`, until that holds).
    async waitForEnd(timeoutMs = 120000) {
      return waitUntil(() => {
        const record = site.session.record();
        return record && record.active === false ? record : null;
      }, timeoutMs, 'the end of the run');
    },
    async panel() {
      return driver.executeScript(`
        const panel = document.getElementById('vadoro-filler-status');
        return panel && { text: panel.textContent, role: panel.getAttribute('role'), style: panel.getAttribute('style'),
          count: document.querySelectorAll('#vadoro-filler-status').length, path: location.pathname };`);
    },
    // Waits for the panel to show text (a string, or a test of the text).
    async panelShows(expected, timeoutMs = 20000) {
      const matches = (text) => (typeof expected === 'function' ? expected(text) : text === expected);
      return waitUntil(async () => {
        const panel = await harness.panel();
        return panel && matches(panel.text) ? panel : null;
      }, timeoutMs, `the panel to show ${typeof expected === 'function' ? 'the expected text' : JSON.stringify(expected)}`);
    },
    // Waits for a run started with `first` to end in `error`: the record, the
    // stages the site saw written, and the failure text in a status panel.
    async endsInError(first, error, writes = ['error']) {
      const record = await harness.waitForEnd();
      assert.deepEqual(record, { ...first, active: false, stage: 'error', application: null, error });
      assert.deepEqual(site.session.writes.map((write) => write.stage), writes);
      const panel = await harness.panelShows(failureText(error));
      assert.equal(panel.role, 'status');
      return panel;
    },
    async close() {
      try { await browser.quit(); } finally { await server.close(); }
    },
  };
  return harness;
}

const failureText = ({ stageLabel, reason }) => `填表已停止 · ${stageLabel}\n${reason}\n可繼續手動填寫，或修正後重新開始。`;

module.exports = { startHarness, waitUntil, OUT, ORIGIN };
