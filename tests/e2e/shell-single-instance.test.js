'use strict';
// One running copy per data folder. A second start on the session bus hands
// over to the running copy, which brings its main window forward, and ends
// without touching the files. Where there is no session bus, and for copies
// driven by WebDriver (each stands alone on the bus), the data folder's lock
// refuses the second start with a message.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { APP_BINARY } = require('./lib/app');
const { windowTitles, focusedTitle, focusNone } = require('./lib/x11');

const MAIN_TITLE = 'quorvel | velstane';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A home whose data folder holds the three store files, dated in the past, so
// that any write shows in their times even when the bytes stay the same.
function homeWithFiles() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-single-home-'));
  const folder = path.join(home, '.local', 'share', 'Tarnwick');
  fs.mkdirSync(folder, { recursive: true });
  const files = {
    'team.json': '{"selectedTeamName":"玉山"}',
    'flow-updates.json': '{"highWater":4,"paused":true}',
    'itinerary-catalog.json': '{"payload":"AAAA","signature":"AAAA"}',
  };
  const past = new Date('2024-01-02T03:04:05Z');
  for (const [name, text] of Object.entries(files)) {
    fs.writeFileSync(path.join(folder, name), text);
    fs.utimesSync(path.join(folder, name), past, past);
  }
  return { home, folder };
}

function snapshot(folder) {
  return fs.readdirSync(folder).sort().map((name) => {
    const file = path.join(folder, name);
    return { name, text: fs.readFileSync(file, 'utf8'), mtime: fs.statSync(file).mtimeMs };
  });
}

function start(home, { args = [], env = {}, unset = [] } = {}) {
  const childEnv = { ...process.env, HOME: home, ...env };
  for (const name of ['XDG_DATA_HOME', ...unset]) delete childEnv[name];
  const child = spawn(APP_BINARY, args, { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const ended = new Promise((resolve) => child.once('close', (status, signal) => resolve({ status, signal, stderr })));
  return { child, ended, running: () => child.exitCode === null && child.signalCode === null };
}

async function mainWindowCount() {
  return (await windowTitles()).filter((title) => title === MAIN_TITLE).length;
}

// Waits for the running copy's main window: by then it has its bus name (or
// found none) and its setup has run.
async function untilMainWindow(copy, timeoutMs = 20000) {
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(100)) {
    if (!copy.running()) throw new Error(`the first copy ended: ${(await copy.ended).stderr}`);
    if ((await mainWindowCount()) === 1) return;
  }
  throw new Error('the first copy showed no main window');
}

async function endsWithin(copy, timeoutMs) {
  const timer = sleep(timeoutMs).then(() => null);
  const result = await Promise.race([copy.ended, timer]);
  if (result === null) copy.child.kill('SIGKILL');
  return result;
}

async function stop(copy) {
  if (copy.running()) copy.child.kill('SIGTERM');
  await copy.ended;
}

describe('a second start', () => {
  test('on the session bus hands over to the running copy, which shows its main window, and ends with 0', async () => {
    const { home, folder } = homeWithFiles();
    const first = start(home);
    try {
      await untilMainWindow(first);
      await sleep(500);
      const before = snapshot(folder);
      await focusNone();

      const second = await endsWithin(start(home), 20000);
      assert.ok(second, 'the second start kept running');
      assert.equal(second.status, 0, second.stderr);
      assert.ok(first.running(), 'the first copy ended');
      assert.equal(await mainWindowCount(), 1);
      assert.equal(await focusedTitle(), MAIN_TITLE);
      assert.deepEqual(snapshot(folder), before);
    } finally {
      await stop(first);
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  for (const [what, options] of [
    // No bus named, none in the runtime folder, and no dbus-launch to start one.
    ['where there is no session bus',
      { env: { PATH: '/nonexistent' }, unset: ['DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR'] }],
    ['of a copy driven by WebDriver', { args: ['--automation'] }],
  ]) {
    test(`${what} is refused on a data folder in use, with a message, and the files stay as they were`, async () => {
      const { home, folder } = homeWithFiles();
      const first = start(home, options);
      try {
        await untilMainWindow(first);
        await sleep(500);
        const before = snapshot(folder);

        const second = await endsWithin(start(home, options), 20000);
        assert.ok(second, 'the second start kept running');
        assert.notEqual(second.status, 0);
        assert.ok(second.stderr.includes(`quorvel velstane is already running: another copy uses ${folder}`),
          second.stderr);
        assert.ok(first.running(), 'the first copy ended');
        assert.equal(await mainWindowCount(), 1);
        assert.deepEqual(snapshot(folder), before);
      } finally {
        await stop(first);
        fs.rmSync(home, { recursive: true, force: true });
      }
    });
  }
});
