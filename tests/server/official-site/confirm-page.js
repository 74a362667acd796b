'use strict';
// The final confirmation page "/apply_4.aspx": what the site took, the human
// check and the save button, which stay with the user.
const { escape, page } = require('./html');

// panel (a page variant): the page carries an element with the status panel's
// id already, as a copy of the page saved with the panel in it would.
const PANEL = '<div id="vadoro-filler-status" class="saved-status" style="border:1px dashed #999">（已存的填表狀態）</div>';

function confirmPage({ head, party, panel, humanCheck }) {
  const rows = [party.leader, ...party.members]
    .map((person) => `<tr><td>${escape(person.name)}</td><td>${escape(person.sid)}</td><td>${escape(person.birthday)}</td></tr>`).join('');
  const body = `
${panel ? PANEL : ''}
<h2>確認申請資料</h2>
<p>請確認以下資料無誤，完成驗證後儲存草稿。</p>
<table><tr><th>姓名</th><th>證號</th><th>生日</th></tr>${rows}</table>
<p>留守人：${escape(party.watcher.name)}</p>
<div class="g-recaptcha">（驗證碼）${humanCheck ? `<iframe id="human-check" src="${escape(humanCheck)}"></iframe>` : ''}</div>
<input type="submit" id="con_btnSave" name="ctl00$con$btnSave" value="儲存草稿">`;
  return page({ head, title: '確認申請資料', body, action: './apply_4.aspx' });
}

module.exports = { confirmPage };
