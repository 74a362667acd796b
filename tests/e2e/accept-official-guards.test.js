'use strict';
// The official window's init script acts only in the top frame of the
// official origin, in the real engine: a frame of the official site and a
// frame of another origin get nothing, and the script's two guards hold by
// themselves when its text runs in a frame or in a top page of another origin.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startRunHarness, OFFICIAL } = require('./lib/run-harness');
const { ROOT } = require('./lib/app');
const { startServer } = require('../server');

const ELSEWHERE = 'https://localhost:8443';
const html = (text) => ({ headers: { 'content-type': 'text/html; charset=utf-8' }, body: text });
const FRAMED = `<!doctype html><title>framed</title>
<iframe id="same" src="${OFFICIAL}/inner.html"></iframe><iframe id="other" src="${ELSEWHERE}/inner.html"></iframe>`;
const INNER = '<!doctype html><title>inner</title><p id="where">inner</p>';

// The init script as the host puts it together, with a flow that only leaves
// a mark; the bridge alone (its own guard); the outer guard alone.
const BRIDGE = fs.readFileSync(path.join(ROOT, 'build', 'test', 'web', 'out', 'official-bridge.js'), 'utf8');
const OUTER_GUARD = `if(window.top===window && location.origin==='${OFFICIAL}'){\n`;
const MARK_FLOW = 'globalThis.__flowRan = location.href;';
const TEXTS = {
  'the init script': `${OUTER_GUARD}${BRIDGE}\n${MARK_FLOW}\n}`,
  'the bridge with its own guard': BRIDGE,
  'the outer guard': `${OUTER_GUARD}${MARK_FLOW}\n}`,
};
// The globals that running `text` adds to the current page. The text runs as
// the driver's own script, which the main page's content policy lets through
// where it would refuse an eval.
const added = (text) => `const addedBefore = new Set(Object.getOwnPropertyNames(globalThis));
${text}
;return Object.getOwnPropertyNames(globalThis).filter((name) => !addedBefore.has(name));`;

describe('the official init script\'s guards', () => {
  let h;
  let elsewhere;
  before(async () => {
    h = await startRunHarness();
    elsewhere = await startServer({ port: 8443 });
    h.server.route('/framed.html', html(FRAMED));
    h.server.route('/inner.html', html(INNER));
    elsewhere.route('/inner.html', html(INNER));
    await h.mainReady();
    assert.deepEqual(await h.helper({ method: 'create' }), { ok: true, value: { id: 1 } });
    assert.deepEqual(await h.helper({ method: 'navigate', url: `${OFFICIAL}/framed.html` }), { ok: true, value: null });
    await h.until(() => h.officialOpen(), 'the official window');
    await h.until(() => h.script(`return [...document.querySelectorAll('iframe')]
      .every((f) => { try { return f.contentDocument === null || f.contentDocument.readyState === 'complete'; }
        catch { return true; } })`), 'the frames');
  });
  after(async () => {
    await h?.close();
    await elsewhere?.close();
  });

  const inFrame = async (id) => {
    await h.toOfficial();
    await h.driver.switchTo().frame(h.driver.findElement({ id }));
    await h.until(() => h.script("return document.getElementById('where')?.textContent === 'inner'"), `the frame ${id}`);
  };
  const pageGlobals = () => h.script(`return ['rozadoChrome', 'rozadoDesktop', 'chrome', 'RozadoValidation',
    'RozadoFormHelpers', 'RozadoFormWorkflow'].filter((name) => name in globalThis)`);

  test('the window installs the shim and the flow in its top page only', async () => {
    await h.toOfficial();
    assert.deepEqual(await pageGlobals(),
      ['rozadoChrome', 'rozadoDesktop', 'chrome', 'RozadoValidation', 'RozadoFormHelpers', 'RozadoFormWorkflow']);
    for (const id of ['same', 'other']) {
      await inFrame(id);
      assert.deepEqual(await pageGlobals(), [], `the frame ${id}`);
    }
    await h.driver.switchTo().defaultContent();
  });

  test('each guard keeps the script out of a frame of the site, a frame of another origin and a top page of another origin', async () => {
    const places = {
      'a frame of the official site': () => inFrame('same'),
      'a frame of another origin': () => inFrame('other'),
      'the main window\'s page': () => h.toMain(),
    };
    for (const [place, enter] of Object.entries(places)) {
      for (const [name, text] of Object.entries(TEXTS)) {
        await enter();
        assert.deepEqual(await h.script(added(text)), [], `${name} in ${place}`);
      }
    }
    // The same text in the official top page does act: the test can tell.
    await h.toOfficial();
    assert.deepEqual(await h.script(added(TEXTS['the outer guard'])), ['__flowRan']);
    assert.equal(await h.script('return globalThis.__flowRan'), `${OFFICIAL}/framed.html`);
  });
});
