'use strict';
// The application's main window under Xvfb: the embedded main page under its
// content security policy, and the invoke gate in front of the helper command.
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, invoke, BUILD } = require('./lib/app');

// The policy the shell must send with every embedded page: its directives in
// order, with the hash of every embedded script added to script-src.
function expectedPolicy() {
  const list = fs.readFileSync(path.join(BUILD, 'web', 'assets.list'), 'utf8');
  const hashes = list.split('\n').filter((line) => line.split('\t')[0].endsWith('.js')).map((line) => {
    const digest = crypto.createHash('sha256').update(fs.readFileSync(line.split('\t')[1])).digest('base64');
    return `'sha256-${digest}'`;
  });
  return [
    "default-src 'self'",
    ["script-src 'self'", ...hashes].join(' '),
    'connect-src ipc: http://ipc.localhost',
    "img-src 'self' data:",
    "style-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

// Runs the statements `action` in the page and collects the policy violations
// they cause. (The page could not eval them itself: its policy forbids that.)
function violations(driver, action) {
  return driver.executeAsyncScript(
    `const done = arguments[0];
     const seen = [];
     document.addEventListener('securitypolicyviolation', (e) => {
       seen.push({ directive: e.effectiveDirective, policy: e.originalPolicy });
     });
     ${action}
     setTimeout(() => done({ seen, marker: window.__inlineRan === true }), 500);`,
  );
}

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.quit();
});

describe('the main window', () => {
  test('shows the embedded main page', async () => {
    assert.equal(await app.driver.getCurrentUrl(), 'velstane://localhost/pages/popup.html');
    assert.equal(await app.driver.getTitle(), 'quorvel | velstane');
    // Its first script is an embedded asset too, and it ran.
    assert.equal(await app.driver.executeScript('return typeof rozadoChrome'), 'object');
  });

  test('serves the page under the exact policy, which blocks an inline script', async () => {
    const result = await violations(app.driver, `
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.append(script);`);
    assert.equal(result.marker, false);
    const policies = result.seen.filter((v) => v.directive === 'script-src-elem').map((v) => v.policy);
    assert.ok(policies.includes(expectedPolicy()), `policies seen: ${JSON.stringify(policies)}`);
  });

  test("keeps the policy's connect-src: even the page's own origin is no place to fetch from", async () => {
    const result = await violations(app.driver, "fetch('velstane://localhost/bridge.js').catch(() => {});");
    assert.deepEqual(result.seen.map((v) => v.directive), ['connect-src']);
  });

  test('runs no eval in its own scripts', async () => {
    const result = await violations(app.driver, "setTimeout('window.__inlineRan = true', 0);");
    assert.equal(result.marker, false);
    assert.ok(result.seen.some((v) => v.policy === expectedPolicy()));
  });

  test('opens no window for window.open', async () => {
    assert.equal(await app.driver.executeScript("return window.open('popup.html') === null"), true);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
  });
});

describe('the invoke gate', () => {
  test('lets "helper" through to the helper command, whose error is a plain string', async () => {
    assert.deepEqual(await invoke(app.driver, 'helper', { request: { method: 'noSuchMethod' } }),
      { ok: false, error: 'Unknown operation', type: 'string' });
  });

  test('hands a helper call without its request argument the argument error', async () => {
    const result = await invoke(app.driver, 'helper', {});
    assert.equal(result.type, 'string');
    assert.equal(result.error, 'the command helper needs the argument request');
  });

  test('refuses every other command name before the helper command sees it', async () => {
    for (const name of ['Helper', 'HELPER', 'helpe', 'helperx', 'helper ', ' helper', '', 'updater.check', 'window.close']) {
      const result = await invoke(app.driver, name, { request: { method: 'noSuchMethod' } });
      assert.equal(result.ok, false, name);
      assert.equal(result.type, 'string', name);
      assert.notEqual(result.error, 'Unknown operation', name);
      assert.match(result.error, /not allowed/, name);
    }
  });

  test('answers no call from a frame, same-origin or not', async () => {
    const { driver } = app;
    await driver.executeAsyncScript(`const done = arguments[0];
      const frame = document.createElement('iframe');
      frame.id = 'probe';
      frame.src = 'popup.html';
      frame.onload = () => done();
      document.body.append(frame);`);
    // A call made the way the page API makes it: answered on the top document...
    const hand = `const [where, done] = arguments;
      const doc = where === 'top' ? document : document.getElementById('probe').contentDocument;
      let answered = false;
      doc.addEventListener('qv-shell:answer', () => { answered = true; });
      doc.dispatchEvent(new CustomEvent('qv-shell:call', { detail: JSON.stringify(
        { id: 999, command: 'helper', args: { request: { method: 'noSuchMethod' } } }) }));
      setTimeout(() => done(answered), 800);`;
    assert.equal(await driver.executeAsyncScript(hand, 'top'), true);
    // ...and never on the frame's document.
    assert.equal(await driver.executeAsyncScript(hand, 'frame'), false);
    await driver.switchTo().frame(driver.findElement({ id: 'probe' }));
    try {
      assert.deepEqual(await driver.executeScript(
        `return [typeof window.shellPageApi, typeof (window.webkit && window.webkit.messageHandlers &&
                 window.webkit.messageHandlers.qvInvoke)]`), ['undefined', 'undefined']);
    } finally {
      await driver.switchTo().defaultContent();
    }
  });
});
