'use strict';
// The team editor in the real web engine: the blocks built from the field
// tables, saving through the browser's own form checks and the team checks,
// import of an older file, clear, and the main window following a save.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openPages } = require('./pages-preview/harness.js');
const { LEADER, MEMBER, WATCHER, PARTY, taipeiDate } = require('./pages-preview/party.js');

const SAVED_TEXT = (count) => `已儲存 ${count} 位成員與留守人。現在可以點瀏覽器工具列的Tarnwick，選日期並開始。`;

// What the form shows: each block's legend, whether it can be removed, and its values.
function readForm(driver) {
  return driver.executeScript(() => {
    const values = (container) => Object.fromEntries([...container.querySelectorAll('input[name]')].map((i) => [i.name, i.value]));
    return {
      blocks: [...document.querySelectorAll('#members fieldset')].map((block) => ({
        legend: block.querySelector('legend').textContent,
        leader: block.dataset.leader,
        removable: Boolean(block.querySelector('button.remove')),
        values: values(block),
      })),
      watcher: values(document.getElementById('watcher')),
      consent: document.getElementById('consent').checked,
    };
  });
}

const inputsOf = (record) => Object.fromEntries(Object.entries(record).filter(([key]) => key !== 'homePhone' && key !== 'leader'));

describe('team editor page', () => {
  let pages;
  let scratch;
  before(async () => {
    pages = await openPages();
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'pages-members-'));
  });
  after(async () => {
    await pages?.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('with nothing stored it shows one empty leader block and an empty watcher block', async () => {
    await pages.open('members.html');
    const form = await readForm(pages.driver);
    assert.equal(form.blocks.length, 1);
    assert.deepEqual({ ...form.blocks[0], values: undefined },
      { legend: '領隊 · 同時為申請人', leader: 'true', removable: false, values: undefined });
    assert.ok(Object.values(form.blocks[0].values).every((v) => v === ''));
    assert.deepEqual(form.watcher, { name: '', birthday: '', mobilePhone: '', email: '' });
    assert.equal(form.consent, false);

    // Every input carries the checks the browser makes before a save.
    const inputs = await pages.driver.executeScript(() =>
      [...document.querySelectorAll('#members input, #watcher input')].map((i) => [
        i.closest('label').firstChild.textContent, i.name, i.type, i.required, i.max, i.pattern, i.maxLength,
        i.placeholder, i.autocomplete]));
    const today = taipeiDate(0);
    assert.deepEqual(inputs, [
      ['姓名', 'name', 'text', true, '', '', -1, '', 'off'],
      ['身分證字號', 'idNumber', 'text', true, '', '[A-Za-z][12][0-9]{8}', 10, '', 'off'],
      ['生日', 'birthday', 'date', true, today, '', -1, '', 'off'],
      ['手機', 'mobilePhone', 'tel', true, '', '', -1, '', 'off'],
      ['電子郵件', 'email', 'email', true, '', '', -1, '', 'off'],
      ['縣市', 'city', 'text', true, '', '', -1, '例如：臺北市', 'off'],
      ['鄉鎮市區', 'district', 'text', true, '', '', -1, '例如：大安區', 'off'],
      ['詳細地址', 'addressDetail', 'text', true, '', '', -1, '', 'off'],
      ['緊急聯絡人', 'emergencyContactName', 'text', true, '', '', -1, '', 'off'],
      ['緊急聯絡電話', 'emergencyContactPhone', 'tel', true, '', '', -1, '', 'off'],
      ['姓名', 'name', 'text', true, '', '', -1, '', 'off'],
      ['生日', 'birthday', 'date', true, today, '', -1, '', 'off'],
      ['手機或電話', 'mobilePhone', 'tel', true, '', '', -1, '', 'off'],
      ['電子郵件', 'email', 'email', true, '', '', -1, '', 'off'],
    ]);
    await pages.screenshot('members-empty');
  });

  test('a stored party is shown leader first, and saving stores it leader first with the ID upper-cased', async () => {
    const lowerCaseLeader = { ...LEADER, idNumber: 'a123456789' };
    await pages.open('members.html', { local: { selectedMemberData: { watcher: WATCHER, members: [MEMBER, lowerCaseLeader] } } });
    const form = await readForm(pages.driver);
    assert.deepEqual(form.blocks.map((b) => [b.legend, b.removable, b.values.name]),
      [['領隊 · 同時為申請人', false, LEADER.name], ['隊員', true, MEMBER.name]]);
    assert.deepEqual(form.blocks[0].values, inputsOf(lowerCaseLeader));

    await pages.click('consent');
    await pages.clickSelector('button[type=submit]');
    await pages.until(async () => (await pages.text('status')) === SAVED_TEXT(2), 'the save');
    assert.deepEqual((await pages.stored()).local.selectedMemberData, { watcher: WATCHER, members: [LEADER, MEMBER] });
    assert.equal((await readForm(pages.driver)).consent, true, 'the form stays as it was');
    await pages.screenshot('members-saved');
  });

  test('a save is stopped by the browser first, and by the team checks with their own words', async () => {
    const cases = [
      ['consent not given', {}, false, null],
      ['an ID of the wrong form', { idNumber: 'A323456789' }, true, null],
      ['a birthday after today', { birthday: taipeiDate(1) }, true, null],
      ['a birthday of today', { birthday: taipeiDate(0) }, true, '第 1 位成員：生日須為有效的西元日期'],
      ['an address without a domain', { email: 'leader@localhost' }, true, '第 1 位成員：電子郵件格式錯誤'],
    ];
    for (const [name, change, consent, message] of cases) {
      await pages.open('members.html');
      await pages.fill('#members fieldset', { ...inputsOf(LEADER), ...change });
      await pages.fill('#watcher', inputsOf(WATCHER));
      if (consent) await pages.click('consent');
      await pages.clickSelector('button[type=submit]');
      if (message) {
        await pages.until(async () => (await pages.text('status')) === message, name);
      } else {
        // Nothing happens at all: no submit event reaches the page.
        await pages.driver.sleep(300);
        assert.equal(await pages.text('status'), '', name);
        assert.equal(await pages.driver.executeScript("return document.getElementById('members-form').checkValidity()"), false, name);
      }
      assert.deepEqual(await pages.calls('set'), [], name);
    }
  });

  test('remove buttons take away their own block, down to the leader alone, who saves', async () => {
    await pages.open('members.html');
    await pages.fill('#members fieldset', inputsOf(LEADER));
    await pages.click('add');
    await pages.click('add');
    await pages.fill('#members fieldset:nth-of-type(2)', { name: '第二位' });
    await pages.fill('#members fieldset:nth-of-type(3)', { name: '第三位' });
    await pages.clickSelector('#members fieldset:nth-of-type(2) button.remove');
    assert.deepEqual((await readForm(pages.driver)).blocks.map((b) => b.values.name), [LEADER.name, '第三位']);
    await pages.clickSelector('#members fieldset:nth-of-type(2) button.remove');

    await pages.fill('#watcher', inputsOf(WATCHER));
    await pages.click('consent');
    await pages.clickSelector('button[type=submit]');
    await pages.until(async () => (await pages.text('status')) === SAVED_TEXT(1), 'the save');
    assert.deepEqual((await pages.stored()).local.selectedMemberData, { watcher: WATCHER, members: [LEADER] });
  });

  test('import reads a file of up to 1,000,000 bytes into the form, and refuses the rest', async () => {
    const json = JSON.stringify({ watcher: WATCHER, members: [MEMBER, LEADER] });
    const padded = (size) => json + ' '.repeat(size - Buffer.byteLength(json));
    const cases = [
      ['exactly 1,000,000 bytes', padded(1000000), '已匯入，請核對資料並儲存。'],
      ['one byte more', padded(1000001), '檔案太大，請選擇小於 1 MB 的成員 JSON'],
      ['two leaders', JSON.stringify({ watcher: WATCHER, members: [LEADER, { ...MEMBER, leader: true }] }), '成員資料必須有一位領隊'],
      ['not JSON', 'watcher: none', /JSON/],
    ];
    for (const [name, content, status] of cases) {
      await pages.open('members.html');
      await pages.click('consent');
      const before = await readForm(pages.driver);
      const file = path.join(scratch, `${name.replace(/\W+/g, '-')}.json`);
      fs.writeFileSync(file, content);
      await pages.chooseFile('import', file);
      await pages.until(async () => (await pages.text('status')) !== '', name);
      const after = await readForm(pages.driver);
      if (typeof status === 'string') assert.equal(await pages.text('status'), status, name);
      else assert.match(await pages.text('status'), status, name);
      if (name === 'exactly 1,000,000 bytes') {
        assert.deepEqual(after.blocks.map((b) => [b.legend, b.values.name]), [['領隊 · 同時為申請人', LEADER.name], ['隊員', MEMBER.name]]);
        assert.deepEqual(after.watcher, inputsOf(WATCHER));
        assert.equal(after.consent, false, 'the consent must be given again');
      } else {
        assert.deepEqual(after, before, `${name}: the form stays as it was`);
      }
      assert.deepEqual(await pages.calls('set'), [], `${name}: nothing is stored by an import`);
    }
  });

  test('saving in the team editor updates the main window without any action there', async () => {
    await pages.open('popup.html');
    assert.equal(await pages.text('member-status'), '尚未完成隊員資料');
    const editor = await pages.openTeamEditor();
    await pages.fill('#members fieldset', inputsOf(LEADER));
    await pages.fill('#watcher', inputsOf(WATCHER));
    await pages.click('consent');
    await pages.clickSelector('button[type=submit]');
    await pages.until(async () => (await pages.text('status')) === SAVED_TEXT(1), 'the save');
    await editor.toMain();
    await pages.until(async () => (await pages.text('member-status')) === '已準備 1 位成員（含領隊）與 1 位留守人', 'readiness');
    await editor.close();
  });

  test('clear asks first, then empties the saved data and the form, and the main window shows no party', async () => {
    await pages.open('popup.html', { local: { selectedMemberData: PARTY, selectedTeamName: '山友隊' } });
    assert.equal(await pages.text('member-status'), '已準備 2 位成員（含領隊）與 1 位留守人');
    const editor = await pages.openTeamEditor();
    await pages.click('consent');

    assert.equal(await pages.clickAndAnswer('clear', false), '清除本機資料並停止填表？官方網站上已填入的資料不會被刪除。');
    assert.equal((await readForm(pages.driver)).blocks.length, 2);
    assert.deepEqual(await pages.calls('clear'), []);

    await pages.clickAndAnswer('clear', true);
    await pages.until(async () => (await pages.text('status')) === '本機資料已清除。', 'the clear');
    const form = await readForm(pages.driver);
    assert.deepEqual(form.blocks.map((b) => b.legend), ['領隊 · 同時為申請人']);
    assert.ok(Object.values(form.blocks[0].values).every((v) => v === ''));
    assert.equal(form.consent, false);
    assert.deepEqual((await pages.stored()).local, {});

    await editor.toMain();
    await pages.until(async () => (await pages.text('member-status')) === '尚未完成隊員資料', 'the main window');
    await editor.close();
  });
});
