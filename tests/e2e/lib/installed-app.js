'use strict';
// The application run from an install folder of its own, as a user's copy
// would be, so that an update may replace its executable and restart it. The
// test starts the process itself and attaches WebKitWebDriver to it, so the
// same process can be driven again after it has restarted into a new build.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { Builder } = require('selenium-webdriver');
const { freePort } = require('./driver');
const { APP_BINARY, ROOT, BUILD } = require('./app');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForPort(port, timeoutMs = 10000) {
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
  }
  throw new Error(`nothing listens on ${port}`);
}

// -> { folder, program, home, process, driver, attach(), quit() }
// `attach()` makes a new session on the running process (the old one ends
// with the process image it drove) and sets `driver`. `prepare(folder)` runs
// once the install folder holds the program, before the process starts.
async function startInstalledApp({ binary = APP_BINARY, prepare = () => {} } = {}) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-installed-'));
  const folder = path.join(scratch, 'install');
  const home = path.join(scratch, 'home');
  fs.mkdirSync(folder);
  fs.mkdirSync(home);
  const program = path.join(folder, 'quorvel-velstane');
  fs.copyFileSync(binary, program);
  fs.chmodSync(program, 0o755);
  prepare(folder);

  // The application serves its inspector on this address; the driver attaches there.
  // Two free ports asked for one after the other can be the same one: the
  // first is free again once it has been probed.
  const inspector = await freePort();
  let port = await freePort();
  while (port === inspector) port = await freePort();
  const webdriver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`],
    { stdio: ['ignore', 'ignore', 'ignore'] });
  await waitForPort(port);
  const env = { ...process.env, HOME: home, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` };
  delete env.XDG_DATA_HOME;
  const child = spawn(program, ['--automation'], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const handle = {
    folder, program, home, process: child, driver: null, exited,
    async attach(timeoutMs = 30000) {
      if (handle.driver) await handle.driver.quit().catch(() => {});
      handle.driver = null;
      let failure;
      for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(200)) {
        try {
          handle.driver = await new Builder().usingServer(`http://127.0.0.1:${port}`)
            .withCapabilities({ browserName: 'quorvel velstane' }).build();
          return handle.driver;
        } catch (error) {
          failure = error;
        }
      }
      throw new Error(`cannot attach to the application: ${failure?.message}`);
    },
    async quit() {
      await handle.driver?.quit().catch(() => {});
      if (child.exitCode === null && child.signalCode === null) child.kill();
      await exited;
      webdriver.kill();
      fs.rmSync(scratch, { recursive: true, force: true });
    },
  };
  await handle.attach();
  return handle;
}

// The application built once more with another version, in a build folder of
// its own beside the test build; made on first use, then only brought up to date.
function buildWithVersion(version) {
  const folder = path.join(BUILD, `version-${version}`);
  const pki = path.join(BUILD, 'test-pki');
  if (!fs.existsSync(path.join(folder, 'build.ninja'))) {
    execFileSync('cmake', ['--preset', 'test', '-B', folder, `-DQV_VERSION=${version}`, '-DQV_BUILD_TESTS=OFF',
      `-DQV_TEST_PKI_DIR=${pki}`], { cwd: ROOT, stdio: ['ignore', 'ignore', 'inherit'] });
  }
  execFileSync('cmake', ['--build', folder, '--target', 'quorvel-velstane'], { cwd: ROOT, stdio: ['ignore', 'ignore', 'inherit'] });
  return path.join(folder, 'src', 'main', 'quorvel-velstane');
}

module.exports = { startInstalledApp, buildWithVersion };
