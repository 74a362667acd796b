'use strict';
// The notices page "/apply_1_2.aspx": the phrase the flow waits for, notice
// checkboxes (the second opens only once the first is ticked, one hidden and
// disabled, one ticked and disabled already), 不同意 before 同意.
const { escape, page } = require('./html');

const NOTICES_TEXT = '須先點閱以下說明後，始可進行後續之申請作業';
const REQUIRED = ['ctl00$con$chkNotice1', 'ctl00$con$chkNotice2'];

// locked: the second box never opens. message: shown when the notices came back.
// Page variants: agreeChoice (an agree/disagree choice before the buttons, its
// label reading 同意), agreeText (the agree button's text), firstClosed (the
// first box closed too).
function noticesPage({ head, locked, message, routeId, agreeChoice, agreeText = '同意', firstClosed }) {
  const choice = agreeChoice ? `
<div class="agree-choice">本人對上述注意事項：
<label><input type="radio" id="con_rblAgree_0" name="ctl00$con$rblAgree" value="N"> 不同意</label>
<label><input type="radio" id="con_rblAgree_1" name="ctl00$con$rblAgree" value="Y"> 同意</label></div>` : '';
  const body = `
<input type="hidden" name="ctl00$con$route" value="${escape(routeId)}">
<h2>申請注意事項</h2>
<p>${NOTICES_TEXT}</p>
${message ? `<p class="error">${escape(message)}</p>` : ''}
<div><label><input type="checkbox" id="con_chkNotice1" name="ctl00$con$chkNotice1"${firstClosed ? ' disabled' : ''}> 我已閱讀入園申請須知</label></div>
<div><label><input type="checkbox" id="con_chkNotice2" name="ctl00$con$chkNotice2" disabled> 我已閱讀高山安全注意事項</label></div>
<div style="display:none"><label><input type="checkbox" name="ctl00$con$chkOld" disabled> 舊版須知</label></div>
<div><label><input type="checkbox" checked disabled> 已完成帳號驗證</label></div>
${choice}
<input type="submit" name="ctl00$con$btnDisagree" value="不同意">
<input type="submit" name="ctl00$con$btnAgree" value="${escape(agreeText)}">`;
  const script = locked ? '' : `
document.getElementById('con_chkNotice1').addEventListener('click', function () {
  document.getElementById('con_chkNotice2').disabled = !this.checked;
});`;
  return page({ head, title: '申請注意事項', body, script, action: './apply_1_2.aspx' });
}

module.exports = { noticesPage, NOTICES_REQUIRED: REQUIRED };
