'use strict';
// The application's main window under Xvfb: the embedded main page under its
// content security policy, and the invoke gate in front of the helper command.
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, invoke, BUILD } = require('./lib/app');
const { windowIcon } = require('./lib/x11');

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

  test('has the application icon as its window icon', async () => {
    const icon = await windowIcon('quorvel | velstane');
    assert.ok(icon, 'the window has no _NET_WM_ICON');
    assert.ok(icon.width >= 16 && icon.width === icon.height, `an icon of ${icon.width} x ${icon.height}`);
    assert.equal(icon.pixels.length, icon.width * icon.height);
    // The icon's drawing: a teal tile (#145d60) with a clear margin round it.
    const at = (x, y) => icon.pixels[Math.floor(y * icon.height) * icon.width + Math.floor(x * icon.width)];
    assert.equal(at(0, 0) >>> 24, 0, 'the corner is transparent');
    const tile = at(0.1, 0.5);
    assert.equal(tile >>> 24, 0xff, 'the tile is opaque');
    for (const [shift, expected] of [[16, 0x14], [8, 0x5d], [0, 0x60]]) {
      assert.ok(Math.abs(((tile >>> shift) & 0xff) - expected) <= 8, `tile colour ${(tile >>> 0).toString(16)}`);
    }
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

  test('keeps answering while the page has replaced the built-ins it would use', async () => {
    // Sites patch built-ins; the page API took its own before any page script.
    const result = await app.driver.executeAsyncScript(`const done = arguments[0];
      const saved = [];
      const replace = (owner, name) => {
        saved.push([owner, name, owner[name]]);
        owner[name] = () => { throw new Error('replaced ' + name); };
      };
      replace(Function.prototype, 'call');
      replace(Function.prototype, 'bind');
      replace(Function.prototype, 'apply');
      replace(String.prototype, 'slice');
      replace(String.prototype, 'indexOf');
      for (const name of ['get', 'set', 'delete']) replace(Map.prototype, name);
      replace(EventTarget.prototype, 'addEventListener');
      replace(EventTarget.prototype, 'dispatchEvent');
      replace(JSON, 'parse');
      replace(JSON, 'stringify');
      const call = (request) => window.shellPageApi.invokeBridge('helper', { request })
        .then((value) => ({ value }), (error) => ({ error, type: typeof error }));
      const value = { text: '12+ -3 "quoted" 王', list: [1, -2.5, null, true, {}] };
      (async () => [
        await call({ method: 'set', area: 'session', values: { probe: value } }),
        await call({ method: 'get', area: 'session', keys: 'probe' }),
        await call({ method: 'noSuchMethod' }),
      ])().then((outcomes) => {
        for (const [owner, name, original] of saved.reverse()) owner[name] = original;
        done(outcomes);
      });`);
    assert.deepEqual(result, [
      { value: null },
      { value: { probe: { list: [1, -2.5, null, true, {}], text: '12+ -3 "quoted" 王' } } },
      { error: 'Unknown operation', type: 'string' },
    ]);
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
      doc.dispatchEvent(new CustomEvent('qv-shell:call', { detail: '999 ' + JSON.stringify(
        { command: 'helper', args: { request: { method: 'noSuchMethod' } } }) }));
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
