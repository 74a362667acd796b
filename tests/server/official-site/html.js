'use strict';
// The frame every page of the fake official site shares: an ASP.NET-style
// page whose one form "form1" carries the postback fields, and the site's own
// __doPostBack, which sets them and sends the form.

const escape = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// The postback functions as a page of this kind defines them. The options form
// is what the site's validating buttons use.
const POSTBACK_SCRIPT = `
function __doPostBack(eventTarget, eventArgument) {
  var form = document.forms['form1'];
  form.__EVENTTARGET.value = eventTarget;
  form.__EVENTARGUMENT.value = eventArgument;
  form.submit();
}
function WebForm_PostBackOptions(eventTarget) { this.eventTarget = eventTarget; }
function WebForm_DoPostBackWithOptions(options) { __doPostBack(options.eventTarget, ''); }
// What the site renders late comes after ms; with no delay, at once.
function later(fn, ms) { if (ms > 0) setTimeout(fn, ms); else fn(); }
`;

// head: the test scripts that stand in for the official window's init script
// (only in test mode); title; body: the form's inner HTML; script: the page's own.
function page({ head = '', title, body, script = '', action }) {
  return `<!DOCTYPE html>
<html lang="zh-Hant">
<head>
<meta charset="utf-8">
${head}
<title>${escape(title)}</title>
<style>
body { font: 15px sans-serif; margin: 16px; }
.panel, fieldset { border: 1px solid #ccc; margin: 8px 0; padding: 8px; }
.error { color: #b00; }
</style>
</head>
<body>
<form id="form1" name="form1" method="post" action="${escape(action)}">
<input type="hidden" name="__EVENTTARGET" id="__EVENTTARGET" value="">
<input type="hidden" name="__EVENTARGUMENT" id="__EVENTARGUMENT" value="">
<input type="hidden" name="__VIEWSTATE" id="__VIEWSTATE" value="dDwtMTA4NzE0Mzk3Nzs7Pg==">
${body}
</form>
<script>${POSTBACK_SCRIPT}</script>
<script>${script}</script>
</body>
</html>
`;
}

function options(list, selected) {
  return list.map(({ value, text, disabled }) =>
    `<option value="${escape(value)}"${value === selected && selected !== undefined ? ' selected' : ''}${disabled ? ' disabled' : ''}>${escape(text)}</option>`).join('');
}

module.exports = { escape, page, options };
