'use strict';
// The two update boxes of the main window in the real web engine, against a
// host whose answers the test scripts: the checks made at every load, busy
// states, failures shown as they come, the offered application update.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPages } = require('./pages-preview/harness.js');
const { PARTY, taipeiDate } = require('./pages-preview/party.js');

const BUILTIN = { version: '2026.11.12.1', bundled: true, paused: false, message: '開始填表前會自動檢查流程更新' };
const OFFER = { available: true, currentVersion: '0.3.0-beta.5', notes: '修正行程頁面的日期選單', version: '0.4.0' };
const READY = { selectedMemberData: PARTY, selectedTeamName: '山友隊', selectedStartDate: taipeiDate(10) };

// Both boxes as the user sees them, in page order.
function readBoxes(driver) {
  return driver.executeScript(() => [...document.querySelectorAll('main > details')].map((box) => ({
    open: box.open,
    summary: box.querySelector('summary').textContent,
    texts: [...box.querySelectorAll('p')].map((p) => p.textContent),
    buttons: [...box.querySelectorAll('button')].map((b) => ({ text: b.textContent, disabled: b.disabled, hidden: b.hidden })),
  })));
}

describe('update boxes', () => {
  let pages;
  let boxes;
  const flowBox = async () => (await boxes())[0];
  const updatesBox = async () => (await boxes())[1];
  const button = (box, index) => `main > details:nth-of-type(${box + 1}) button:nth-of-type(${index + 1})`;
  const clickBoxButton = (box, index) => pages.clickSelector(button(box, index));

  before(async () => {
    pages = await openPages();
    boxes = () => readBoxes(pages.driver);
  });
  after(async () => {
    await pages?.close();
  });

  test('every load shows the flow, updates the route list and checks for an application update by itself', async () => {
    await pages.open('popup.html', {
      script: {
        catalogStatus: [{ pending: true }],
        catalogCheck: [{ value: { sequence: 3, bundled: false, message: '行程清單已是最新版' }, delayMs: 800 }],
      },
    });
    // The route-list update is under way: its progress text and a disabled button.
    let updates = await updatesBox();
    assert.equal(updates.texts[0], '正在更新行程清單…');
    assert.equal(updates.buttons[0].disabled, true);

    await pages.until(async () => (await updatesBox()).texts[0] === '行程清單已是最新版', 'the route-list update');
    const [flow, both] = await boxes();
    // The flow box, then the updates box, directly before the footer.
    assert.deepEqual(await pages.driver.executeScript(() =>
      [...document.querySelector('main').children].slice(-3).map((e) => e.tagName)), ['DETAILS', 'DETAILS', 'FOOTER']);
    assert.deepEqual(flow, {
      open: false, summary: '填表流程更新',
      texts: ['目前流程：2026.11.12.1（隨附版本）\n開始填表前會自動檢查流程更新'],
      buttons: [{ text: '檢查更新', disabled: false, hidden: false }, { text: '回復上一版流程', disabled: false, hidden: false }],
    });
    assert.deepEqual(both, {
      open: false, summary: 'App 與行程更新',
      texts: ['行程清單已是最新版', '目前 0.3.0-beta.5，已是最新版本'],
      buttons: [{ text: '更新行程清單', disabled: false, hidden: false }, { text: '檢查 App 更新', disabled: false, hidden: false },
        { text: '', disabled: false, hidden: true }],
    });
    assert.deepEqual((await pages.calls()).map((c) => c.method).filter((m) => /^(catalog|app)/.test(m)),
      ['catalogStatus', 'catalogCheck', 'appCheck']);
  });

  test('a flow check or rollback keeps the box busy, and its answer or refusal is what stays shown', async () => {
    const checked = { ...BUILTIN, version: '2026.12.01.1', bundled: false, message: '已更新填表流程' };
    const rolledBack = { ...BUILTIN, paused: true, message: '已回復上一版流程；自動更新已暫停' };
    await pages.open('popup.html', {
      script: {
        // The host announces a finished check before it answers; the box must
        // not let that notice replace the answer with an older status.
        flowCheck: [{ value: checked, delayMs: 600, notify: true }, { error: '請先停止填表並關閉官方視窗，再變更流程版本' }],
        flowRollback: [{ value: rolledBack, notify: true }],
      },
    });
    await pages.until(async () => (await flowBox()).texts[0].startsWith('目前流程'), 'the flow status');
    const statusCallsBefore = (await pages.calls('flowStatus')).length;

    await clickBoxButton(0, 0);
    let flow = await flowBox();
    assert.equal(flow.texts[0], '正在處理流程更新…');
    assert.deepEqual(flow.buttons.map((b) => b.disabled), [true, true]);
    await clickBoxButton(0, 1); // ignored while busy
    await pages.until(async () => !(await flowBox()).buttons[0].disabled, 'the check');
    flow = await flowBox();
    assert.equal(flow.texts[0], '目前流程：2026.12.01.1\n已更新填表流程');
    assert.equal((await pages.calls('flowStatus')).length, statusCallsBefore);
    assert.equal((await pages.calls('flowRollback')).length, 0);

    await clickBoxButton(0, 0);
    await pages.until(async () => (await flowBox()).texts[0] === '請先停止填表並關閉官方視窗，再變更流程版本', 'the refusal');
    assert.deepEqual((await flowBox()).buttons.map((b) => b.disabled), [false, false]);

    await clickBoxButton(0, 1);
    await pages.until(async () => (await flowBox()).texts[0] === '目前流程：2026.11.12.1（隨附版本）\n已回復上一版流程；自動更新已暫停', 'the rollback');
  });

  test('a refused route-list update shows the refusal and gives the button back', async () => {
    await pages.open('popup.html', { script: { catalogCheck: [{ value: { sequence: 0, bundled: true, message: '目前無法更新，保留已儲存的行程' } }, { error: '請先停止填表並關閉官方視窗，再更新行程' }] } });
    await pages.until(async () => (await updatesBox()).texts[0] === '目前無法更新，保留已儲存的行程', 'the automatic update');
    await clickBoxButton(1, 0);
    await pages.until(async () => (await updatesBox()).texts[0] === '請先停止填表並關閉官方視窗，再更新行程', 'the refusal');
    assert.equal((await updatesBox()).buttons[0].disabled, false);
  });

  test('an offered update survives a failed check; its install asks first and, when it fails, gives everything back', async () => {
    const cases = [
      ['a ready party', READY, false],
      ['no party saved', {}, true],
    ];
    for (const [name, local, startDisabledAfter] of cases) {
      await pages.open('popup.html', {
        local,
        script: {
          appCheck: [{ value: OFFER }, { error: '目前無法取得 App 更新，請稍後重試' }],
          appInstall: [{ error: '更新下載、驗證或安裝失敗；原版本仍可使用', delayMs: 600 }],
        },
      });
      await pages.until(async () => !(await updatesBox()).buttons[2].hidden, `${name}: the offer`);
      let updates = await updatesBox();
      assert.equal(updates.texts[1], '目前 0.3.0-beta.5，新版 0.4.0\n修正行程頁面的日期選單');
      assert.equal(updates.buttons[2].text, '下載並安裝 0.4.0');

      await clickBoxButton(1, 1);
      await pages.until(async () => (await updatesBox()).texts[1] === '目前無法取得 App 更新，請稍後重試', `${name}: the failed check`);
      assert.deepEqual((await updatesBox()).buttons[2], { text: '下載並安裝 0.4.0', disabled: false, hidden: false });

      const question = await pages.clickSelectorAndAnswer(button(1, 2), false);
      assert.equal(question, '下載並安裝 0.4.0？完成後 App 會重新啟動。請先儲存隊伍資料、停止填表並關閉官方視窗。');
      assert.deepEqual(await pages.calls('appInstall'), [], `${name}: cancelled`);

      await pages.clickSelectorAndAnswer(button(1, 2), true);
      updates = await updatesBox();
      assert.equal(updates.texts[1], '正在下載、驗證並安裝更新…');
      assert.deepEqual(updates.buttons.map((b) => b.disabled), [true, true, true], name);
      assert.equal((await pages.state('start')).disabled, true, `${name}: start during the install`);
      assert.deepEqual(await pages.calls('appInstall'), [{ method: 'appInstall', version: '0.4.0' }]);

      await pages.until(async () => (await updatesBox()).texts[1] === '更新下載、驗證或安裝失敗；原版本仍可使用', `${name}: the failure`);
      assert.deepEqual((await updatesBox()).buttons.map((b) => b.disabled), [false, false, false], name);
      await pages.until(async () => (await pages.state('start')).disabled === startDisabledAfter, `${name}: start after the install`);
    }
    await pages.driver.executeScript(() => document.querySelectorAll('main > details').forEach((box) => { box.open = true; }));
    await pages.screenshot('main-update-boxes');
  });
});
