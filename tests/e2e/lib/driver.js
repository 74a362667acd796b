'use strict';
// Starts WebKitWebDriver and a WebDriver session on a WebKitGTK browser binary
// (the application itself, or MiniBrowser for tests of page code alone).
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const { Builder } = require('selenium-webdriver');

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.end();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// The processes WebKitWebDriver started (the browser and what it started), from /proc.
function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const found = [];
  const walk = (p) => { for (const c of children.get(p) || []) { found.push(c); walk(c); } };
  walk(pid);
  return found;
}

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

// The browser must be gone before WebKitWebDriver is: killed first, the driver
// can leave it running with the driver's stderr pipe, and node would wait on
// that pipe for ever.
async function endBrowser(webdriver, timeoutMs) {
  const started = descendants(webdriver.pid);
  const deadline = Date.now() + timeoutMs;
  while (started.some(alive) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  for (const pid of started.filter(alive)) { try { process.kill(pid, 'SIGKILL'); } catch {} }
  webdriver.kill();
  webdriver.stderr.destroy();
}

// options: { binary, args, env, browserName, capabilities (merged into the session's) } -> { driver, quit() }
// browserName must be the name the browser reports to its automation session.
async function startSession({
  binary = MINIBROWSER, args = ['--automation'], env = process.env, browserName = 'MiniBrowser', capabilities: extra = {},
} = {}) {
  const port = await freePort();
  const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  // The driver's standard error carries the browser's, which tools/run-e2e
  // shows for a file that failed (a crash leaves nothing else behind).
  const keep = process.env.QV_E2E_BROWSER_LOG;
  webdriver.stderr.on('data', (d) => {
    log += d;
    if (keep) fs.appendFileSync(keep, d);
  });
  await waitForPort(port, 10000);
  const capabilities = {
    browserName,
    'webkitgtk:browserOptions': { binary, args },
    ...extra,
  };
  let driver;
  try {
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  } catch (error) {
    webdriver.kill();
    throw new Error(`${error.message}\n${log}`);
  }
  return {
    driver,
    async quit() {
      try {
        await driver.quit();
      } finally {
        await endBrowser(webdriver, 5000);
      }
    },
  };
}

module.exports = { startSession, MINIBROWSER, freePort };
