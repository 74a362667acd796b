'use strict';
// The flow's page helpers in the real web engine (they need layout), on a
// blank https page with the helpers' source loaded into it.
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHarness } = require('./lib/flow-harness');

const HELPERS = fs.readFileSync(path.join(__dirname, '../../web/scripts/helpers.js'), 'utf8');
const BLANK = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>blank</title></head><body></body></html>';

let h;
before(async () => {
  h = await startHarness({ pages: { '/blank.html': BLANK } });
  await h.driver.get(`${h.ORIGIN}/blank.html`);
  await h.driver.executeScript(HELPERS);
});
after(async () => { if (h) await h.close(); });

// Puts html into the body, runs code (an async function body that sees the
// helpers as H) and answers { value } or { error: message } and the time taken.
async function run(html, code) {
  return h.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    document.body.innerHTML = arguments[0];
    const H = RozadoFormHelpers;
    const start = Date.now();
    (async () => { ${code} })().then(
      (value) => done({ value, ms: Date.now() - start }),
      (error) => done({ error: error instanceof Error ? error.message : String(error), ms: Date.now() - start }));`, html);
}

describe('textOf', () => {
  const cases = [
    ['a submit input reads as its trimmed value', '<input type="submit" id="x" value=" 下一步 ">', '下一步'],
    ['runs of white space, no-break and ideographic spaces included, become one space', '<div id="x"> a \n\u00a0 b\u3000c </div>', 'a b c'],
    ['white space alone with nothing else is empty', '<div id="x"> \n\u3000 </div>', ''],
    ['a button with only white space reads as its value', '<button id="x" value="送出"> </button>', '送出'],
    ['the aria-label is taken untrimmed', '<div id="x" aria-label=" 標籤 "></div>', ' 標籤 '],
    ['then the title', '<span id="x" title="標題"></span>', '標題'],
    ['a missing element is empty', '', ''],
  ];
  for (const [name, html, expected] of cases) {
    test(name, async () => {
      assert.deepEqual((await run(html, 'return H.textOf(document.getElementById("x"));')).value, expected);
    });
  }
});

test('byText: containment finds the root element; exact with a selector finds only a whole-text match', async () => {
  const html = '<p>請按 <b>同意</b></p><button>不同意</button><button> 同意 </button><script>var a = "x";</script>';
  const result = await run(html, `
    return [H.byText('同意').tagName, H.byText('var a').tagName, H.byText('同意', { exact: true, selector: 'button' }).outerHTML,
      H.clickableByText('同意', true).outerHTML, H.byText('沒有這段字')];`);
  assert.deepEqual(result.value, ['HTML', 'HTML', '<button> 同意 </button>', '<button> 同意 </button>', null]);
});

describe('waitFor', () => {
  test('a getter that throws ends the wait at once with its own error', async () => {
    const result = await run('', `let calls = 0;
      await H.waitFor(() => { calls += 1; throw new Error('壞掉了'); }, 'x');`);
    assert.equal(result.error, '壞掉了');
    assert.ok(result.ms < 150, `took ${result.ms} ms`);
  });
  test('a time-out of 0 fails at once without calling the getter', async () => {
    const result = await run('', `window.calls = 0;
      try { await H.waitFor(() => { window.calls += 1; return true; }, '某個欄位', 0); } catch (error) { return [error.message, window.calls]; }`);
    assert.deepEqual(result.value, ['找不到：某個欄位', 0]);
  });
  test('polls until the getter answers, and runs out with the description', async () => {
    const found = await run('', `let calls = 0;
      const value = await H.waitFor(() => (++calls === 3 ? 'found' : null), 'x');
      return [value, calls];`);
    assert.deepEqual(found.value, ['found', 3]);
    assert.ok(found.ms >= 380, `took ${found.ms} ms`);
    const missing = await run('', 'await H.waitFor(() => null, "領隊資料", 500);');
    assert.equal(missing.error, '找不到：領隊資料');
    assert.ok(missing.ms >= 500 && missing.ms < 2000, `took ${missing.ms} ms`);
  });
});

describe('inputByText', () => {
  const cases = [
    ['the first matching label decides, even when it names a missing id and holds no control',
      '<label for="missing">姓名</label><input id="a" placeholder="姓名">', '姓名', null],
    ['a label names its control by its for attribute', '<label for="a">隊伍名稱</label><input id="b"><input id="a">', '隊伍名稱', 'a'],
    ['or holds it', '<label>電話 <input id="a"></label><input id="b" placeholder="電話">', '電話', 'a'],
    ['without a label: a placeholder', '<input id="b"><input id="a" placeholder="請輸入隊名">', '請輸入隊名', 'a'],
    ['without a label: a name', '<input id="b"><select id="a" name="ctl00$con$txtTeam"></select>', 'txtTeam', 'a'],
    ['without a label: a title', '<textarea id="b" title="備註"></textarea>', '備註', 'b'],
    ['nothing matches', '<input id="a" placeholder="別的">', '電話', null],
  ];
  for (const [name, html, text, expected] of cases) {
    test(name, async () => {
      const result = await run(html, `const found = H.inputByText(${JSON.stringify(text)}); return found && found.id;`);
      assert.equal(result.value, expected);
    });
  }
  test('input takes the selector first and the text only as a fallback', async () => {
    const result = await run('<input id="a"><label>電話 <input id="b"></label>', `
      return [H.input('#a', '電話').id, H.input('#missing', '電話').id, H.input('#missing'), H.input('#missing', '')];`);
    assert.deepEqual(result.value, ['a', 'b', null, null]);
  });
});

describe('setValue', () => {
  test('goes through the prototype setter, past an own value property, and fires input then change', async () => {
    const html = '<input id="i"><select id="s"><option value="a">A</option><option value="b">B</option></select><textarea id="t"></textarea>';
    const result = await run(html, `
      const events = [];
      document.body.addEventListener('input', (e) => events.push([e.type, e.target.id, e.bubbles, e.cancelable, e.constructor.name]));
      document.body.addEventListener('change', (e) => events.push([e.type, e.target.id, e.bubbles, e.cancelable, e.constructor.name]));
      const input = document.getElementById('i');
      let own = null;
      Object.defineProperty(input, 'value', { configurable: true, set(v) { own = v; }, get() { return 'own'; } });
      H.setValue(input, '林怡君');
      H.setValue(document.getElementById('s'), 'b');
      H.setValue(document.getElementById('t'), 2);
      const real = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').get.call(input);
      return { real, own, select: document.getElementById('s').selectedIndex, textarea: document.getElementById('t').value, events };`);
    assert.deepEqual(result.value, {
      real: '林怡君', own: null, select: 1, textarea: '2',
      events: [['input', 'i', true, false, 'Event'], ['change', 'i', true, false, 'Event'],
        ['input', 's', true, false, 'Event'], ['change', 's', true, false, 'Event'],
        ['input', 't', true, false, 'Event'], ['change', 't', true, false, 'Event']],
    });
  });
  test('a missing value becomes empty and still fires both events; a missing element throws', async () => {
    const result = await run('<input id="i" value="舊的">', `
      const input = document.getElementById('i');
      const events = [];
      input.addEventListener('input', () => events.push('input'));
      input.addEventListener('change', () => events.push('change'));
      H.setValue(input, undefined);
      const after = input.value;
      try { H.setValue(document.getElementById('missing'), 'x'); } catch (error) { return [after, events, error.message]; }`);
    assert.deepEqual(result.value, ['', ['input', 'change'], 'Missing form field']);
  });
});

describe('select', () => {
  const list = '<select id="s"><option value="">請選擇</option><option value="63000">臺北市</option><option value="66000">台中市</option><option value="7">2</option><option value="2">二</option></select>';
  const cases = [
    ['台 in the wanted text finds 臺 in the option', '台北市', '63000'],
    ['臺 in the wanted text finds 台 in the option', '臺中市', '66000'],
    ['a number matches an option value before a later text', 2, '7'],
  ];
  for (const [name, wanted, expected] of cases) {
    test(name, async () => {
      const result = await run(list, `
        const select = document.getElementById('s');
        let changed = 0;
        select.addEventListener('change', () => { changed += 1; });
        await H.select(select, ${JSON.stringify(wanted)}, '縣市');
        return [select.value, changed];`);
      assert.deepEqual(result.value, [expected, 1]);
      assert.ok(result.ms >= 500, `resolved after ${result.ms} ms, before the pause`);
    });
  }
  test('options that arrive late are waited for, through a getter called anew', async () => {
    const result = await run('<div id="box"></div>', `
      setTimeout(() => { document.getElementById('box').innerHTML = '<select id="s"><option value="3">3 天</option></select>'; }, 400);
      await H.select(() => document.getElementById('s'), 3, '行程天數');
      return document.getElementById('s').value;`);
    assert.equal(result.value, '3');
  });
  test('a start date not offered names the earliest and latest enabled dates at once', async () => {
    const html = '<select id="d"><option value="">請選擇</option><option value="2030-01-01" disabled>2030-01-01（額滿）</option>'
      + '<option value="2030-01-05">2030-01-05</option><option value="2030-01-03">2030-01-03</option>'
      + '<option value="2030-01-09" disabled>2030-01-09（額滿）</option><option value="x">其他</option></select>';
    const result = await run(html, 'await H.select(document.getElementById("d"), "2030-02-01", "入園日期");');
    assert.equal(result.error, '入園日期 2030-02-01 不在官方目前可選日期內（2030-01-03 至 2030-01-05），請更改日期後重試。');
    assert.ok(result.ms < 1000, `took ${result.ms} ms`);
  });
  test('the date message waits for an enabled date; another description just goes on waiting', async () => {
    const result = await run('<select id="d"><option value="">請選擇</option><option value="2030-01-01" disabled>x</option></select>', `
      const select = document.getElementById('d');
      setTimeout(() => select.add(new Option('2030-01-04', '2030-01-04')), 600);
      setTimeout(() => select.add(new Option('其他', 'other')), 1200);
      const other = H.select(select, 'other', '目的地').then(() => ['resolved', select.value, Date.now()]);
      let message;
      try { await H.select(() => select, '2030-02-01', '入園日期'); } catch (error) { message = [error.message, Date.now()]; }
      const done = await other;
      return [message[0], done[0], done[1], done[2] > message[1]];`);
    assert.deepEqual(result.value, [
      '入園日期 2030-02-01 不在官方目前可選日期內（2030-01-04 至 2030-01-04），請更改日期後重試。', 'resolved', 'other', true]);
  });
  test('a first matching option that is disabled is waited on to the end, a later match is not taken', async () => {
    const html = '<select id="s"><option value="a" disabled>奇萊</option><option value="b">奇萊</option></select>';
    const result = await run(html, 'await H.select(document.getElementById("s"), "奇萊", "目的地");');
    assert.equal(result.error, '找不到：目的地 / 奇萊');
    assert.ok(result.ms >= 15000 && result.ms < 16500, `took ${result.ms} ms`);
  });
});

test('check clicks an unticked box once and leaves a ticked one alone', async () => {
  const html = '<input type="checkbox" id="a"><input type="checkbox" id="b" checked>';
  const result = await run(html, `
    const clicks = [];
    document.body.addEventListener('click', (e) => clicks.push(e.target.id));
    await H.check(document.getElementById('a'), 'a');
    await H.check(() => document.getElementById('b'), 'b');
    setTimeout(() => document.body.insertAdjacentHTML('beforeend', '<input type="radio" id="c">'), 300);
    await H.check(() => document.getElementById('c'), 'c');
    let missing;
    try { await H.check(() => null, '屯原登山口'); } catch (error) { missing = error.message; }
    return [clicks, document.getElementById('a').checked, document.getElementById('b').checked, missing];`);
  assert.deepEqual(result.value, [['a', 'c'], true, true, '找不到：屯原登山口']);
});

describe('checkApplicationNotices', () => {
  const TEXT = '<p>須先點閱以下說明後，始可進行後續之申請作業</p>';
  test('ticks the rendered open boxes, skips ticked and hidden ones, and counts the rendered', async () => {
    const html = `${TEXT}<input type="checkbox" id="a" checked disabled><input type="checkbox" id="b">`
      + '<div style="display:none"><input type="checkbox" id="c" disabled></div><input type="checkbox" id="d" style="display:none">';
    const result = await run(html, `
      const count = await H.checkApplicationNotices();
      return [count, ...['a', 'b', 'c', 'd'].map((id) => document.getElementById(id).checked)];`);
    assert.deepEqual(result.value, [2, true, true, false, false]);
  });
  test('a box that a click before it opens is ticked too', async () => {
    const html = `${TEXT}<input type="checkbox" id="a" onclick="document.getElementById('b').disabled = false"><input type="checkbox" id="b" disabled>`;
    const result = await run(html, 'return [await H.checkApplicationNotices(), document.getElementById("b").checked];');
    assert.deepEqual(result.value, [2, true]);
  });
  const failures = [
    ['a closed box stops the ticking; the boxes before it stay ticked',
      `${TEXT}<input type="checkbox" id="a"><input type="checkbox" id="b" disabled><input type="checkbox" id="c">`,
      '注意事項尚未開放勾選，請先在官方頁面點閱相關說明後再繼續。', [true, false, false]],
    ['a page that shows no box', `${TEXT}<div hidden><input type="checkbox" id="a"></div><input type="checkbox" id="b" style="display:none"><input type="checkbox" id="c" style="display:none">`,
      '注意事項頁面找不到可勾選的核取方塊，已停止填表。', [false, false, false]],
  ];
  for (const [name, html, message, ticked] of failures) {
    test(name, async () => {
      const result = await run(html, `
        try { await H.checkApplicationNotices(); } catch (error) {
          return [error.message, ...['a', 'b', 'c'].map((id) => document.getElementById(id).checked)];
        }`);
      assert.deepEqual(result.value, [message, ...ticked]);
    });
  }
});
