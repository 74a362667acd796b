'use strict';
// The storage areas in the real application: what the main page stores is in
// team.json and still there after a restart; writes that fail or are refused
// change nothing and tell no page; a damaged team.json stops the start and is
// left as it was.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, APP_BINARY } = require('./lib/app');

const dataFolder = (home) => path.join(home, '.local', 'share', 'Tarnwick');
const teamFile = (home) => path.join(dataFolder(home), 'team.json');

// Counts the change events the page hears from now on.
async function countChanges(driver) {
  await driver.executeScript(`window.__changes = 0;
    window.addEventListener('rozado:changed', () => { window.__changes += 1; });`);
}

async function changes(driver, settleMs = 600) {
  await new Promise((r) => setTimeout(r, settleMs));
  return driver.executeScript('return window.__changes');
}

// A storage call the way the pages make it, through their extension API.
function storage(driver, area, method, arg) {
  return driver.executeAsyncScript(
    `const [area, method, arg, done] = arguments;
     rozadoChrome.storage[area][method](arg).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error }));`,
    area, method, arg === undefined ? null : arg,
  );
}

describe('the storage areas from the main page', () => {
  let home;
  let app;
  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-helper-home-'));
    app = await startApp({ home });
    await countChanges(app.driver);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(home, { recursive: true, force: true });
  });

  test('a value set is in team.json, compact and in byte order of the keys, and each write tells the page', async () => {
    const values = { zeta: 1, selectedTeamName: '玉山 "A"', alpha: { b: [true, null], a: 'é' }, Z: 1.5 };
    assert.deepEqual(await storage(app.driver, 'local', 'set', values), { ok: true, value: null });
    assert.equal(fs.readFileSync(teamFile(app.home), 'utf8'),
      '{"Z":1.5,"alpha":{"a":"é","b":[true,null]},"selectedTeamName":"玉山 \\"A\\"","zeta":1}');
    assert.deepEqual(await storage(app.driver, 'session', 'set', { note: 'kept in memory' }), { ok: true, value: null });
    assert.equal(await changes(app.driver), 2);
    assert.deepEqual(await storage(app.driver, 'local', 'get', ['zeta', 'alpha']),
      { ok: true, value: { alpha: { a: 'é', b: [true, null] }, zeta: 1 } });
    assert.equal(await changes(app.driver), 2, 'a read tells no one');
  });

  test('a write that fails or is refused changes nothing and tells no page', async () => {
    const before = fs.readFileSync(teamFile(app.home), 'utf8');
    await countChanges(app.driver);
    const temporary = path.join(dataFolder(app.home), 'team.json.tmp');
    fs.rmSync(temporary, { force: true });
    fs.mkdirSync(temporary);
    try {
      assert.deepEqual(await storage(app.driver, 'local', 'set', { zeta: 2 }), { ok: false, error: '無法儲存隊伍資料' });
      assert.deepEqual(await storage(app.driver, 'local', 'clear'), { ok: false, error: '無法儲存隊伍資料' });
    } finally {
      fs.rmdirSync(temporary);
    }
    assert.deepEqual(await storage(app.driver, 'local', 'set', { big: 'x'.repeat(1_000_000) }),
      { ok: false, error: '隊伍資料過大' });
    assert.deepEqual(await storage(app.driver, 'local', 'get', 'zeta'), { ok: true, value: { zeta: 1 } });
    assert.equal(fs.readFileSync(teamFile(app.home), 'utf8'), before);
    assert.equal(await changes(app.driver), 0);
  });

  test('after a restart the local area is back and the session area is empty', async () => {
    await app.quit();
    app = await startApp({ home });
    assert.deepEqual(await storage(app.driver, 'local', 'get', null), {
      ok: true,
      value: { Z: 1.5, alpha: { a: 'é', b: [true, null] }, selectedTeamName: '玉山 "A"', zeta: 1 },
    });
    assert.deepEqual(await storage(app.driver, 'session', 'get', null), { ok: true, value: {} });
  });
});

// Starts the application without a WebDriver session and waits for it to end.
function startAndWait(home) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, HOME: home };
    delete env.XDG_DATA_HOME;
    const child = spawn(APP_BINARY, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stderr });
    });
  });
}

describe('a damaged team file', () => {
  for (const [what, text, message] of [
    ['an array', '[]', 'Invalid saved team data; restore or repair team.json before starting'],
    ['a broken text', '{"selectedTeamName":', 'parse error'],
  ]) {
    test(`holding ${what} stops the start with its message and stays as it was`, async () => {
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-helper-home-'));
      try {
        fs.mkdirSync(dataFolder(home), { recursive: true });
        fs.writeFileSync(teamFile(home), text);
        const exit = await startAndWait(home);
        assert.equal(exit.status, 101, exit.stderr);
        assert.match(exit.stderr, /error while running setup hook: /);
        assert.ok(exit.stderr.includes(message), exit.stderr);
        assert.equal(fs.readFileSync(teamFile(home), 'utf8'), text);
        assert.deepEqual(fs.readdirSync(dataFolder(home)), ['team.json']);
      } finally {
        fs.rmSync(home, { recursive: true, force: true });
      }
    });
  }
});
