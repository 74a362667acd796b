'use strict';
// The team editor in the real application, opened from the main window's
// link: the blocks built from the stored party, saving through the browser's
// own form checks and the team checks into team.json, the main window
// following a save by itself, import of an older file, and clear. One
// application serves the whole file, in order; it starts with a party in
// team.json whose leader is not first and whose ID is written in lower case.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startPagesApp, PARTY, taipeiDate } = require('./lib/pages');
const { LEADER, MEMBER_CHEN, MORE_MEMBERS, WATCHER } = require('./lib/flow-fixtures');
const { startServer } = require('../server');
const { FLOW_FEED, CATALOG_FEED, APP_FEED } = require('./lib/update-feeds');

const [, MEMBER] = PARTY.members;
const THIRD = { ...MORE_MEMBERS[0], homePhone: '' };
const SAVED_TEXT = (count) => `已儲存 ${count} 位成員與留守人。現在可以點瀏覽器工具列的Tarnwick，選日期並開始。`;
const READY_TEXT = (count) => `已準備 ${count} 位成員（含領隊）與 1 位留守人`;
// What the inputs hold for a record: everything but the leader mark and the
// home telephone, which has no input.
const inputsOf = (record) => Object.fromEntries(Object.entries(record).filter(([key]) => key !== 'homePhone' && key !== 'leader'));

// What the form shows: each block's legend, whether it can be removed, and its values.
function readForm(driver) {
  return driver.executeScript(() => {
    const values = (container) => Object.fromEntries([...container.querySelectorAll('input[name]')].map((i) => [i.name, i.value]));
    return {
      blocks: [...document.querySelectorAll('#members fieldset')].map((block) => ({
        legend: block.querySelector('legend').textContent,
        leader: block.dataset.leader,
        removable: block.querySelector('button.remove') !== null,
        values: values(block),
      })),
      watcher: values(document.getElementById('watcher')),
      consent: document.getElementById('consent').checked,
    };
  });
}

describe('team editor page', () => {
  let server;
  let ui;
  let scratch;
  const team = () => fs.readFileSync(ui.teamFile, 'utf8');
  const statusIs = (text, what) => ui.until(async () => (await ui.text('status')) === text, what);
  const save = () => ui.clickSelector('button[type=submit]');
  // Clicks save and reports, from within the same click, whether the page got
  // its submit event and which inputs the browser's own checks refused.
  const clickSave = () => ui.driver.executeScript(() => {
    const form = document.getElementById('members-form');
    const outcome = { submitted: false, invalid: [] };
    const onSubmit = () => { outcome.submitted = true; };
    const onInvalid = (event) => { outcome.invalid.push(event.target.name || event.target.id); };
    form.addEventListener('submit', onSubmit);
    form.addEventListener('invalid', onInvalid, true);
    try {
      form.querySelector('button[type=submit]').click();
    } finally {
      form.removeEventListener('submit', onSubmit);
      form.removeEventListener('invalid', onInvalid, true);
    }
    return outcome;
  });
  async function mainReads(text) {
    await ui.toMain();
    await ui.until(async () => (await ui.text('member-status')) === text, `the main window to read ${text}`);
  }
  // A folder where the temporary file of the next save goes makes that save fail.
  async function withFailingSaves(action) {
    const blocker = path.join(ui.dataFolder, 'team.json.tmp');
    fs.rmSync(blocker, { force: true });
    fs.mkdirSync(blocker);
    try {
      await action();
    } finally {
      fs.rmdirSync(blocker);
    }
  }

  before(async () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'pages-members-'));
    server = await startServer({ port: 443 });
    server.route(CATALOG_FEED, { status: 404 });
    server.route(FLOW_FEED, { status: 404 });
    server.route(APP_FEED, { status: 204 });
    ui = await startPagesApp({
      local: {
        selectedMemberData: { watcher: PARTY.watcher, members: [MEMBER, { ...LEADER, idNumber: LEADER.idNumber.toLowerCase() }] },
        selectedTeamName: '山友隊',
      },
    });
  });
  after(async () => {
    await ui?.quit();
    await server?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('the stored party is shown leader first; a save stores it leader first with the ID upper-cased, and the main window follows', async () => {
    assert.equal(await ui.text('member-status'), READY_TEXT(2));
    await ui.openEditor();
    const form = await readForm(ui.driver);
    assert.deepEqual(form.blocks.map((b) => [b.legend, b.leader, b.removable]),
      [['領隊 · 同時為申請人', 'true', false], ['隊員', 'false', true]]);
    assert.deepEqual(form.blocks[0].values, inputsOf({ ...LEADER, idNumber: LEADER.idNumber.toLowerCase() }));
    assert.deepEqual(form.blocks[1].values, inputsOf(MEMBER));
    assert.deepEqual(form.watcher, inputsOf(WATCHER));
    assert.equal(form.consent, false);

    await ui.click('add');
    await ui.fill('#members fieldset:nth-of-type(3)', inputsOf(THIRD));
    await ui.click('consent');
    await save();
    await statusIs(SAVED_TEXT(3), 'the save');
    assert.deepEqual(ui.readTeam(), {
      selectedMemberData: { watcher: PARTY.watcher, members: [LEADER, MEMBER, THIRD] },
      selectedTeamName: '山友隊',
    });
    assert.equal((await readForm(ui.driver)).consent, true, 'the form stays as it was');
    await ui.screenshot('members-saved');
    await mainReads(READY_TEXT(3));
  });

  test('a save is stopped by the browser\'s checks first, then by the team checks in their own words; nothing is stored', async () => {
    const stored = team();
    const cases = [
      ['consent not given', {}, false, null, 'consent'],
      ['an ID of the wrong form', { idNumber: 'A323456789' }, true, null, 'idNumber'],
      ['a birthday after today', { birthday: taipeiDate(1) }, true, null, 'birthday'],
      ['an empty name', { name: '' }, true, null, 'name'],
      ['a birthday of today', { birthday: taipeiDate(0) }, true, '第 1 位成員：生日須為有效的西元日期'],
      ['an address without a domain', { email: 'leader@localhost' }, true, '第 1 位成員：電子郵件格式錯誤'],
      ['a name of blanks', { name: '   ' }, true, '第 1 位成員：請填寫姓名'],
      ['the ID of another member', { idNumber: MEMBER.idNumber.toLowerCase() }, true, '成員身分證字號重複'],
    ];
    await ui.openEditor();
    for (const [name, change, consent, message, invalidInput] of cases) {
      await ui.reloadEditor();
      await ui.fill('#members fieldset', change);
      if (consent) await ui.click('consent');
      if (message) {
        await save();
        await statusIs(message, name);
      } else {
        // The browser stops the save at the input it marks, and no submit
        // event reaches the page at all.
        assert.deepEqual(await clickSave(), { submitted: false, invalid: [invalidInput] }, name);
        assert.equal(await ui.text('status'), '', name);
      }
      assert.equal(team(), stored, name);
    }

    // A save the host cannot make shows the host's message and keeps the stored party.
    await ui.reloadEditor();
    await ui.fill('#members fieldset', { name: '林怡君二' });
    await ui.click('consent');
    await withFailingSaves(async () => {
      await save();
      await statusIs('無法儲存隊伍資料', 'the failed save');
    });
    assert.equal(team(), stored);
  });

  test('remove buttons take away their own block, down to the leader alone, who saves', async () => {
    await ui.openEditor();
    await ui.reloadEditor();
    await ui.clickSelector('#members fieldset:nth-of-type(2) button.remove');
    assert.deepEqual((await readForm(ui.driver)).blocks.map((b) => b.values.name), [LEADER.name, THIRD.name]);
    await ui.clickSelector('#members fieldset:nth-of-type(2) button.remove');
    assert.deepEqual((await readForm(ui.driver)).blocks.map((b) => b.legend), ['領隊 · 同時為申請人']);
    await ui.click('consent');
    await save();
    await statusIs(SAVED_TEXT(1), 'the save');
    assert.deepEqual(ui.readTeam().selectedMemberData, { watcher: PARTY.watcher, members: [LEADER] });
    await mainReads(READY_TEXT(1));
  });

  test('import reads a file of up to 1,000,000 bytes into the form and stores nothing until a save; bigger or wrong files change nothing', async () => {
    // An older file: the leader second, home telephones that no input shows.
    const older = JSON.stringify({ watcher: WATCHER, members: [MEMBER_CHEN, LEADER] });
    const padded = (size) => older + ' '.repeat(size - Buffer.byteLength(older));
    const cases = [
      ['one byte more than 1,000,000', padded(1000001), '檔案太大，請選擇小於 1 MB 的成員 JSON'],
      ['two leaders', JSON.stringify({ watcher: WATCHER, members: [LEADER, { ...MEMBER, leader: true }] }), '成員資料必須有一位領隊'],
      ['no members', JSON.stringify({ watcher: WATCHER, members: [] }), '請至少加入一位領隊'],
      ['not JSON', 'watcher: none', /JSON/],
      ['exactly 1,000,000 bytes', padded(1000000), '已匯入，請核對資料並儲存。'],
    ];
    const stored = team();
    await ui.openEditor();
    for (const [name, content, status] of cases) {
      await ui.reloadEditor();
      await ui.click('consent');
      const before = await readForm(ui.driver);
      const file = path.join(scratch, `${name.replace(/\W+/g, '-')}.json`);
      fs.writeFileSync(file, content);
      await ui.chooseFile('import', file);
      await ui.until(async () => (await ui.text('status')) !== '', name);
      if (typeof status === 'string') assert.equal(await ui.text('status'), status, name);
      else assert.match(await ui.text('status'), status, name);
      const after = await readForm(ui.driver);
      if (status === '已匯入，請核對資料並儲存。') {
        assert.deepEqual(after.blocks.map((b) => [b.legend, b.values]),
          [['領隊 · 同時為申請人', inputsOf(LEADER)], ['隊員', inputsOf(MEMBER_CHEN)]]);
        assert.deepEqual(after.watcher, inputsOf(WATCHER));
        assert.equal(after.consent, false, 'the consent must be given again');
      } else {
        assert.deepEqual(after, before, `${name}: the form stays as it was`);
      }
      assert.equal(team(), stored, `${name}: an import stores nothing`);
    }

    await ui.click('consent');
    await save();
    await statusIs(SAVED_TEXT(2), 'the save of the imported party');
    assert.deepEqual(ui.readTeam().selectedMemberData, {
      watcher: { ...WATCHER, homePhone: '' },
      members: [LEADER, { ...MEMBER_CHEN, homePhone: '' }],
    });
  });

  test('clear asks first, keeps everything when it fails, and else empties team.json and the form; the main window shows no party', async () => {
    await ui.openEditor();
    await ui.click('consent');
    const before = await readForm(ui.driver);
    const stored = team();

    assert.equal(await ui.clickAndAnswer('clear', false), '清除本機資料並停止填表？官方網站上已填入的資料不會被刪除。');
    assert.deepEqual(await readForm(ui.driver), before);
    assert.equal(team(), stored);

    await withFailingSaves(async () => {
      await ui.clickAndAnswer('clear', true);
      await statusIs('無法儲存隊伍資料', 'the failed clear');
    });
    assert.deepEqual(await readForm(ui.driver), before);
    assert.equal(team(), stored);

    await ui.clickAndAnswer('clear', true);
    await statusIs('本機資料已清除。', 'the clear');
    const form = await readForm(ui.driver);
    assert.deepEqual(form.blocks.map((b) => b.legend), ['領隊 · 同時為申請人']);
    assert.ok(Object.values(form.blocks[0].values).every((v) => v === ''));
    assert.ok(Object.values(form.watcher).every((v) => v === ''));
    assert.equal(form.consent, false);
    assert.equal(team(), '{}');
    await mainReads('尚未完成隊員資料');
  });

  test('with nothing stored the page shows one empty leader block and an empty watcher block, every input with the browser\'s checks', async () => {
    await ui.openEditor();
    await ui.reloadEditor();
    const form = await readForm(ui.driver);
    assert.deepEqual(form.blocks.map((b) => [b.legend, b.leader, b.removable]), [['領隊 · 同時為申請人', 'true', false]]);
    assert.equal(await ui.text('status'), '');
    const inputs = await ui.driver.executeScript(() =>
      [...document.querySelectorAll('#members input, #watcher input')].map((i) => [
        i.closest('label').firstChild.textContent, i.name, i.type, i.required, i.max, i.pattern, i.maxLength,
        i.placeholder, i.autocomplete, i.value]));
    const today = taipeiDate(0);
    assert.deepEqual(inputs, [
      ['姓名', 'name', 'text', true, '', '', -1, '', 'off', ''],
      ['身分證字號', 'idNumber', 'text', true, '', '[A-Za-z][12][0-9]{8}', 10, '', 'off', ''],
      ['生日', 'birthday', 'date', true, today, '', -1, '', 'off', ''],
      ['手機', 'mobilePhone', 'tel', true, '', '', -1, '', 'off', ''],
      ['電子郵件', 'email', 'email', true, '', '', -1, '', 'off', ''],
      ['縣市', 'city', 'text', true, '', '', -1, '例如：臺北市', 'off', ''],
      ['鄉鎮市區', 'district', 'text', true, '', '', -1, '例如：大安區', 'off', ''],
      ['詳細地址', 'addressDetail', 'text', true, '', '', -1, '', 'off', ''],
      ['緊急聯絡人', 'emergencyContactName', 'text', true, '', '', -1, '', 'off', ''],
      ['緊急聯絡電話', 'emergencyContactPhone', 'tel', true, '', '', -1, '', 'off', ''],
      ['姓名', 'name', 'text', true, '', '', -1, '', 'off', ''],
      ['生日', 'birthday', 'date', true, today, '', -1, '', 'off', ''],
      ['手機或電話', 'mobilePhone', 'tel', true, '', '', -1, '', 'off', ''],
      ['電子郵件', 'email', 'email', true, '', '', -1, '', 'off', ''],
    ]);
    await ui.screenshot('members-empty');

    // A narrow window: one column, smaller heading and spacing.
    await ui.driver.manage().window().setRect({ width: 560, height: 850 });
    try {
      assert.deepEqual(await ui.driver.executeScript(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        return [style('.grid').gridTemplateColumns.split(' ').length, style('h1').fontSize, style('main').paddingTop, style('fieldset').paddingTop];
      }), [1, '28px', '20px', '18px']);
      await ui.screenshot('members-narrow');
    } finally {
      await ui.driver.manage().window().setRect({ width: 1100, height: 850 });
    }
  });
});
