'use strict';
// The party page "/apply_3.aspx": the consent box, tabs over the applicant,
// leader, member and watcher blocks, the member rows (loaded a moment after
// the members tab opens; one more row per add-member postback), the
// single-person box and the next button as a postback. Also reads a post of
// this page back into the party it carries.
const { escape, page, options } = require('./html');
const { CITIES, SEXES, NATIONS, FALLBACK_ONLY } = require('./variants');

const PLACEHOLDER = [{ value: '', text: '請選擇' }];
const TEXT_FIELDS = { name: '請輸入姓名', tel: '請輸入電話', addr: '請輸入地址', mobile: '請輸入手機', email: '請輸入電子郵件', sid: '請輸入證號' };

function cityOptions(variant) {
  return PLACEHOLDER.concat(CITIES.map((city) => ({ value: city.code, text: variant.cityName(city.name) })));
}
function districtOptions(cityCode) {
  const city = CITIES.find((c) => c.code === cityCode);
  return PLACEHOLDER.concat(city ? city.districts.map(([value, text]) => ({ value, text })) : []);
}

// One control of the page: a text input, or a select when list is given. A
// label names its control by id, or holds it when the control has none.
function control(values, { id, name, placeholder, label, list, extra = '' }) {
  const idAttr = id ? ` id="${escape(id)}"` : '';
  const value = values[name] ?? '';
  const html = list
    ? `<select${idAttr} name="${escape(name)}"${extra}>${options(list, value)}</select>`
    : `<input type="text"${idAttr} name="${escape(name)}" value="${escape(value)}"${placeholder ? ` placeholder="${escape(placeholder)}"` : ''}>`;
  if (!label) return html;
  if (!id) return `<label>${escape(label)} ${html}</label>`;
  return `<label for="${escape(id)}">${escape(label)}</label> ${html}`;
}
// The party page's controls that have no id: 玉山's own, or with the
// fallback-only markup every one that FALLBACK_ONLY lists. `gone` names the
// controls left out of the page (site option partyWithout, "leader_contactname"
// or "stay_name" and the like).
function idless(variant, site) {
  const fallbacks = site.partyMarkup === 'fallbacks' ? FALLBACK_ONLY[variant.key] : null;
  return {
    apply: (key) => (variant.placeholderOnly && !key.startsWith('contact')) || !!fallbacks?.apply.includes(key),
    leader: (key) => !!fallbacks?.leader.includes(key),
    gone: (who, key) => !!site.partyWithout?.includes(`${who}_${key}`),
    member: (suffix) => variant.placeholderOnly || !!fallbacks?.member.includes(suffix),
    stay: (key) => (variant.key === 'vadoro' && key === 'mobile') || !!fallbacks?.stay.includes(key),
    headings: !fallbacks || fallbacks.headings,
  };
}
// A county select fills its district select when it changes.
const cityExtra = (districtId) => ` class="city" data-district="${escape(districtId)}"`;

// A block of the applicant or the leader ("apply" or "leader").
function personBlock(values, variant, who, noId) {
  const { id: P, name: N } = variant.step2;
  const applicant = who === 'apply';
  const idOf = (key) => ((applicant ? noId.apply(key) : noId.leader(key)) ? null : `${P}${who}_${key}`);
  const labels = applicant && variant.key === 'common'
    ? { name: '申請人姓名', tel: '申請人電話', addr: '申請人地址', mobile: '申請人手機', email: '申請人電子郵件', sid: '申請人證號' } : {};
  const text = (key) => {
    let id = idOf(key);
    if (!applicant && key === 'mobile') id = variant.leaderMobileId;
    // Only 玉山 and 太魯閣 write 請輸入… into the applicant's fields; the
    // common variant labels them 申請人….
    const placeholder = applicant && variant.key !== 'common' ? TEXT_FIELDS[key] : undefined;
    return `<div>${control(values, { id, name: `${N}${who}_${key}`, placeholder, label: labels[key] })}</div>`;
  };
  const city = values[`${N}ddl${who}_country`];
  return [
    `<div>縣市 ${control(values, { id: `${P}ddl${who}_country`, name: `${N}ddl${who}_country`, list: cityOptions(variant), extra: cityExtra(`${P}ddl${who}_city`) })}</div>`,
    `<div>鄉鎮區 ${control(values, { id: `${P}ddl${who}_city`, name: `${N}ddl${who}_city`, list: districtOptions(city) })}</div>`,
    `<div>國籍 ${control(values, { id: `${P}${who}_nation`, name: `${N}${who}_nation`, list: PLACEHOLDER.concat(NATIONS) })}</div>`,
    `<div>性別 ${control(values, { id: `${P}${who}_sex`, name: `${N}${who}_sex`, list: PLACEHOLDER.concat(SEXES) })}</div>`,
    text('name'), text('tel'), text('addr'), text('mobile'), text('email'), text('sid'),
    `<div>生日 ${control(values, { id: `${P}${who}_birthday`, name: `${N}${who}_birthday` })}</div>`,
    ...[['contactname', '緊急聯絡人姓名'], ['contacttel', '緊急聯絡人電話']].filter(([key]) => !noId.gone(who, key))
      .map(([key, placeholder]) => `<div>${control(values, { id: idOf(key), name: `${N}${who}_${key}`, placeholder })}</div>`),
  ].join('\n');
}

// One member row; i counts from 0, the repeater's ctrl number n from 1.
// The row that the add button makes in the page is this with tokens for both.
function memberRow(values, variant, noId, i, n = i + 1) {
  const { id: P, name: N } = variant.step2;
  const name = (suffix) => `${N}lisMem$ctrl${n}$${suffix}`;
  const id = (suffix) => `${P}lisMem_${suffix}_${i}`;
  const text = (suffix, placeholder, keepId) =>
    `<div>${control(values, { id: keepId || !noId.member(suffix) ? id(suffix) : null, name: name(suffix), placeholder })}</div>`;
  const city = values[name('ddlmember_country')];
  return `<div class="panel member-row">${noId.headings ? `<h4>No.${n}隊員資料</h4>` : ''}
${text('member_name', '請輸入姓名', true)}
<div>縣市 ${control(values, { id: id('ddlmember_country'), name: name('ddlmember_country'), list: cityOptions(variant), extra: cityExtra(id('ddlmember_city')) })}</div>
<div>鄉鎮區 ${control(values, { id: id('ddlmember_city'), name: name('ddlmember_city'), list: districtOptions(city) })}</div>
<div>國籍 ${control(values, { id: id('member_nation'), name: name('member_nation'), list: PLACEHOLDER.concat(NATIONS) })}</div>
<div>性別 ${control(values, { id: id('member_sex'), name: name('member_sex'), list: PLACEHOLDER.concat(SEXES), extra: ` onchange="__doPostBack('${name('member_sex')}','')"` })}</div>
${text('member_addr', '請輸入地址')}
${text('member_tel', '請輸入電話')}
${text('member_mobile', '請輸入手機')}
${text('member_email', '請輸入電子郵件')}
${text('member_sid', '請輸入證號')}
<div>生日 ${control(values, { id: id('member_birthday'), name: name('member_birthday') })}</div>
${text('member_contactname', '緊急聯絡人姓名')}
${text('member_contacttel', '緊急聯絡人電話')}
</div>`;
}

function watcherBlock(values, variant, noId) {
  const { id: P, name: N } = variant.step2;
  const vadoro = variant.key === 'vadoro';
  const idOf = (key) => (noId.stay(key) ? null : `${P}stay_${key}`);
  const rows = noId.gone('stay', 'name') ? [] : [
    `<div>${control(values, { id: idOf('name'), name: `${N}stay_name`, placeholder: vadoro ? '請輸入姓名' : '留守人姓名' })}</div>`,
  ];
  if (variant.watcherTel) rows.push(`<div>${control(values, { id: idOf('tel'), name: `${N}stay_tel`, placeholder: '留守人電話' })}</div>`);
  rows.push(`<div>${control(values, { id: idOf('mobile'), name: `${N}stay_mobile`, placeholder: vadoro ? '請輸入手機(或電話)' : '留守人手機' })}</div>`);
  rows.push(`<div>${control(values, { id: `${P}stay_email`, name: `${N}stay_email` })}</div>`);
  if (variant.watcherBirthday) rows.push(`<div>生日 ${control(values, { id: 'con_stay_birthday', name: 'ctl00$con$stay_birthday' })}</div>`);
  return rows.join('\n');
}

// state: { variant, values, rows, message }; site: { head, addMember,
// consentDisabled, consentStuck, partyMarkup, partyWithout, delays }
function partyPage(state, site) {
  const { variant, values } = state;
  const { id: P, name: N } = variant.step2;
  const noId = idless(variant, site);
  const checked = (name) => (values[name] ? ' checked' : '');
  const rows = Array.from({ length: state.rows }, (_, i) => memberRow(values, variant, noId, i)).join('\n');
  const add = site.addMember === 'click'
    ? `<button type="button" id="${P}btnAddMember">＋ 新增隊員</button>`
    : `<a id="${P}btnAddMember" href="javascript:__doPostBack('${N}btnAddMember','')">＋ 新增隊員</a>`;
  const next = variant.nextButton === 'WebForm'
    ? `<a id="con_step2_bt_Next_D" href='javascript:WebForm_DoPostBackWithOptions(new WebForm_PostBackOptions("ctl00$con$step2$bt_Next_D", "", true, "", "", false, true))'>下一步</a>`
    : '<a id="con_btnToStep31" href="javascript:__doPostBack(\'ctl00$con$btnToStep31\',\'\')">下一步，確認資料</a>';
  const body = `
<h2>填寫隊伍成員</h2>
${state.message ? `<p class="error">${escape(state.message)}</p>` : ''}
<div class="agent"><input type="checkbox" id="${P}chkAgent" name="${N}chkAgent"${checked(`${N}chkAgent`)}${site.consentDisabled ? ' disabled' : ''}> 本人已告知全體隊員，並同意委託申請人代理蒐集、處理及利用其個人資料</div>
<ul class="tabs">
  <li><a href="#" data-tab="apply">申請人資料</a></li>
  <li><a href="#" data-tab="leader">領隊資料</a></li>
  <li><a href="#" data-tab="member">隊員資料</a></li>
  <li><a href="#" data-tab="stay">留守人資料</a></li>
</ul>
<div class="tab-panel" id="pnl_apply">
${personBlock(values, variant, 'apply', noId)}
</div>
<div class="tab-panel" id="pnl_leader" style="display:none">
${personBlock(values, variant, 'leader', noId)}
</div>
<div class="tab-panel" id="pnl_member" style="display:none">
<div><label><input type="checkbox" id="${P}member_keytype" name="${N}member_keytype"${checked(`${N}member_keytype`)}> 以身分證字號輸入</label></div>
<div id="memberRows"></div>
<template id="memberRowsLoaded">${rows}</template>
<template id="memberRowNew">${memberRow({}, variant, noId, '{{i}}', '{{n}}')}</template>
<div>${add}</div>
</div>
<div class="tab-panel" id="pnl_stay" style="display:none">
${watcherBlock(values, variant, noId)}
</div>
<div><input type="checkbox" id="con_cbOneMan" name="ctl00$con$cbOneMan"${checked('ctl00$con$cbOneMan')}> <label for="con_cbOneMan">單人入園</label></div>
<div>${next}</div>
<input type="hidden" name="__memberTouch" id="__memberTouch" value="">`;

  const script = `
var districts = ${JSON.stringify(Object.fromEntries(CITIES.map((c) => [c.code, c.districts])))};
var loaded = false, rowCount = ${state.rows}, memberTabAt = null;
// How long after the members tab opened a member control was first touched
// (a value set, a box clicked), posted with the form.
['input', 'change', 'click'].forEach(function (type) {
  document.getElementById('pnl_member').addEventListener(type, function () {
    var touch = document.getElementById('__memberTouch');
    if (memberTabAt !== null && touch.value === '') touch.value = String(Date.now() - memberTabAt);
  }, true);
});
${site.consentStuck ? `// This consent box refuses every click.
document.getElementById(${JSON.stringify(`${P}chkAgent`)}).addEventListener('click', function (event) { event.preventDefault(); });` : ''}
document.querySelectorAll('.tabs a').forEach(function (tab) {
  tab.addEventListener('click', function (event) {
    event.preventDefault();
    var which = tab.getAttribute('data-tab');
    if (which === 'member' && memberTabAt === null) memberTabAt = Date.now();
    document.querySelectorAll('.tab-panel').forEach(function (panel) {
      panel.style.display = panel.id === 'pnl_' + which ? 'block' : 'none';
    });
    if (which === 'member' && !loaded) {
      loaded = true;
      later(function () {
        document.getElementById('memberRows').appendChild(document.getElementById('memberRowsLoaded').content.cloneNode(true));
      }, ${Number(site.delays.rows)});
    }
  });
});
document.addEventListener('change', function (event) {
  var city = event.target;
  if (!city.classList || !city.classList.contains('city')) return;
  var district = document.getElementById(city.getAttribute('data-district'));
  later(function () {
    district.innerHTML = '<option value="">請選擇</option>';
    (districts[city.value] || []).forEach(function (entry) {
      var option = document.createElement('option');
      option.value = entry[0]; option.textContent = entry[1];
      district.appendChild(option);
    });
  }, ${Number(site.delays.districts)});
});
var add = document.getElementById(${JSON.stringify(`${P}btnAddMember`)});
if (add.tagName === 'BUTTON') {
  // The new row comes delays.added ms after the click (at once with 0,
  // never when negative).
  add.addEventListener('click', function () {
    var i = rowCount++;
    var html = document.getElementById('memberRowNew').innerHTML.split('{{i}}').join(String(i)).split('{{n}}').join(String(i + 1));
    var holder = document.createElement('div');
    holder.innerHTML = html;
    var delay = ${Number(site.delays.added)};
    if (delay >= 0) later(function () { document.getElementById('memberRows').appendChild(holder.firstElementChild); }, delay);
  });
}`;
  return page({ head: site.head, title: '隊員資料', body, script, action: './apply_3.aspx' });
}

// The party a post of this page carries, with codes read back as names.
function readParty(fields, variant) {
  const { name: N } = variant.step2;
  const value = (name) => fields[name] ?? '';
  const cityName = (code) => (CITIES.find((c) => c.code === code) || {}).name || '';
  const districtName = (cityCode, code) => {
    const city = CITIES.find((c) => c.code === cityCode);
    const found = city && city.districts.find(([value]) => value === code);
    return found ? found[1] : '';
  };
  const textOf = (list, code) => (list.find((o) => o.value === code) || {}).text || '';
  const person = (key) => ({
    city: cityName(key('country', true)), district: districtName(key('country', true), key('city', true)),
    nation: textOf(NATIONS, key('nation')), sex: textOf(SEXES, key('sex')),
    name: key('name'), tel: key('tel'), addr: key('addr'), mobile: key('mobile'), email: key('email'),
    sid: key('sid'), birthday: key('birthday'), contactName: key('contactname'), contactTel: key('contacttel'),
  });
  const block = (who) => person((key, ddl) => value(ddl ? `${N}ddl${who}_${key}` : `${N}${who}_${key}`));
  const members = [];
  for (let n = 1; fields[`${N}lisMem$ctrl${n}$member_name`] !== undefined; n += 1) {
    members.push(person((key, ddl) => value(`${N}lisMem$ctrl${n}$${ddl ? `ddlmember_${key}` : `member_${key}`}`)));
  }
  const watcher = { name: value(`${N}stay_name`), mobile: value(`${N}stay_mobile`), email: value(`${N}stay_email`) };
  if (variant.watcherTel) watcher.tel = value(`${N}stay_tel`);
  if (variant.watcherBirthday) watcher.birthday = value('ctl00$con$stay_birthday');
  return {
    consent: fields[`${N}chkAgent`] === 'on',
    keyType: fields[`${N}member_keytype`] === 'on',
    alone: fields['ctl00$con$cbOneMan'] === 'on',
    applicant: block('apply'), leader: block('leader'), members, watcher,
  };
}

// What the site refuses before the confirmation page, or '' when nothing.
function partyProblem(party) {
  const required = ['name', 'sid', 'mobile', 'email', 'birthday', 'city', 'district', 'nation', 'sex'];
  const missing = (who, person) => required.filter((key) => !person[key]).map((key) => `${who}${key}`);
  const problems = [
    ...(party.consent ? [] : ['consent']),
    ...missing('applicant.', party.applicant),
    ...missing('leader.', party.leader),
    ...party.members.flatMap((member, i) => missing(`member${i + 1}.`, member)),
    ...['name', 'mobile', 'email'].filter((key) => !party.watcher[key]).map((key) => `watcher.${key}`),
    ...(party.members.length === 0 && !party.alone ? ['alone'] : []),
  ];
  return problems.length ? `資料不完整：${problems.join('、')}` : '';
}

module.exports = { partyPage, readParty, partyProblem };
