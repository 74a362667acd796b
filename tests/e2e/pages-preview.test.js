'use strict';
// The pages' answers to a host that fails where the real application never
// does (a read that fails, a refusal without words), shown in the real web
// engine against a scripted host. Everything the application itself can lead
// to is tested against it in pages-main, pages-members and pages-updates.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPages } = require('./pages-preview/harness.js');
const { PARTY, taipeiDate } = require('./lib/pages.js');

const READY = { selectedMemberData: PARTY, selectedTeamName: '山友隊', selectedStartDate: taipeiDate(10) };

describe('pages against a host that fails', () => {
  let pages;
  before(async () => {
    pages = await openPages();
  });
  after(async () => {
    await pages?.close();
  });

  test('main page: a failed read shows its text and leaves the rest as it started', async () => {
    const cases = [
      // The saved values were read, the route list was not.
      ['the route list', { routesGet: [{ error: '行程清單暫時無法使用' }] }, '行程清單暫時無法使用', ['正在載入範本…'], '', '正在載入隊員資料…'],
      // Everything up to the readiness line was done; the record was not read.
      ['the session area', { get: [{ value: READY }, { error: 'Storage unavailable' }] }, 'Storage unavailable', null, '山友隊',
        '已準備 2 位成員（含領隊）與 1 位留守人'],
    ];
    for (const [name, script, status, options, teamName, readiness] of cases) {
      // The route-list update never answers, so its change notice starts no second load.
      await pages.open('popup.html', { local: READY, script: { ...script, catalogCheck: [{ pending: true }] } });
      await pages.until(async () => (await pages.text('status')) === status, name);
      if (options) assert.deepEqual(await pages.optionLabels('route-id'), options, name);
      assert.equal(await pages.value('team-name'), teamName, name);
      assert.equal(await pages.text('member-status'), readiness, name);
      assert.equal((await pages.state('start')).disabled, true, name);
    }
  });

  test('main page: a start refused without words shows the page\'s own text and gives start back', async () => {
    await pages.open('popup.html', { local: READY, script: { create: [{ error: '' }] } });
    await pages.until(async () => !(await pages.state('start')).disabled, 'the first load');
    await pages.click('start');
    await pages.until(async () => (await pages.text('status')) === '無法開始填表', 'the refusal');
    assert.equal((await pages.state('start')).disabled, false);
  });

  test('update boxes: a failed flow status is shown, a failed route-list status changes nothing', async () => {
    await pages.open('popup.html', { local: READY, script: {
      flowStatus: [{ error: 'Updater unavailable' }], catalogStatus: [{ error: 'Catalog unavailable' }], catalogCheck: [{ pending: true }],
    } });
    // The scripted host rejects in the task that records the call, so once
    // the call is seen its failure has been handled.
    await pages.until(async () => (await pages.calls('catalogStatus')).length === 1, 'the route-list status');
    await pages.until(async () => (await pages.boxes())[0].texts[0] === 'Updater unavailable', 'the flow status');
    assert.equal((await pages.boxes())[1].texts[0], '正在更新行程清單…');
  });

  test('team editor: a failed read shows an empty form with its text; a clear refused without words keeps the form', async () => {
    await pages.open('members.html', { script: { get: [{ error: 'Storage unavailable' }] } });
    await pages.until(async () => (await pages.text('status')) === 'Storage unavailable', 'the failed read');
    assert.equal(await pages.driver.executeScript("return document.querySelectorAll('#members fieldset').length"), 1);

    await pages.open('members.html', { local: READY, script: { clear: [{ error: '' }] } });
    await pages.until(() => pages.driver.executeScript("return document.querySelectorAll('#members fieldset').length === 2"), 'the form');
    await pages.click('consent');
    await pages.clickAndAnswer('clear', true);
    await pages.until(async () => (await pages.text('status')) === '無法清除', 'the refused clear');
    assert.equal(await pages.driver.executeScript("return document.querySelectorAll('#members fieldset').length"), 2);
    assert.equal(await pages.driver.executeScript("return document.getElementById('consent').checked"), true);
  });
});
