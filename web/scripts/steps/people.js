// People step, on the official party page: consent, applicant (the leader),
// leader, one row per further member, watcher, the single-person box, and on
// to the final confirmation page. Adding a row may reload the page; the step
// then runs again from the start and fills every block anew.
(() => {
  'use strict';

  const VADORO = '玉山國家公園管理處';
  const TAROKO = '太魯閣國家公園管理處';
  const POSTBACK = /__doPostBack\('([^']*)','([^']*)'\)/;
  // The next button uses either postback form, with either kind of quote.
  const NEXT_TARGET = /(?:__doPostBack|WebForm_PostBackOptions)\(["']([^"']+)["']/;
  const MEMBERS_TAB_PAUSE = 1500;
  const FORM_CONTROL = 'input, textarea, select';

  const APPLICANT = {
    name: '#con_apply_name', phone: '#con_apply_tel', city: '#con_ddlapply_country',
    district: '#con_ddlapply_city', address: '#con_apply_addr', mobile: '#con_apply_mobile',
    email: '#con_apply_email', nation: '#con_apply_nation', gender: '#con_apply_sex', id: '#con_apply_sid',
    birthday: 'input[name="ctl00$con$apply_birthday"]',
    contactName: '#con_apply_contactname', contactPhone: '#con_apply_contacttel',
  };
  const APPLICANT_TAROKO = {
    name: '#con_step2_apply_name', phone: '#con_step2_apply_tel', city: '#con_step2_ddlapply_country',
    district: '#con_step2_ddlapply_city', address: '#con_step2_apply_addr', mobile: '#con_step2_apply_mobile',
    email: '#con_step2_apply_email', nation: '#con_step2_apply_nation', gender: '#con_step2_apply_sex',
    id: '#con_step2_apply_sid', birthday: 'input[name="ctl00$con$step2$apply_birthday"]',
    contactName: '#con_step2_apply_contactname', contactPhone: '#con_step2_apply_contacttel',
  };
  const LEADER = {
    name: '#con_leader_name', phone: '#con_leader_tel', city: '#con_ddlleader_country',
    district: '#con_ddlleader_city', address: '#con_leader_addr', mobile: '#con_leader_mobile, #leader_mobile',
    email: '#con_leader_email', nation: '#con_leader_nation', gender: '#con_leader_sex', id: '#con_leader_sid',
    birthday: '#con_leader_birthday', contactName: '#con_leader_contactname', contactPhone: '#con_leader_contacttel',
  };
  const LEADER_TAROKO = {
    name: '#con_step2_leader_name', phone: '#con_step2_leader_tel', city: '#con_step2_ddlleader_country',
    district: '#con_step2_ddlleader_city', address: '#con_step2_leader_addr', mobile: '#con_step2_leader_mobile',
    email: '#con_step2_leader_email', nation: '#con_step2_leader_nation', gender: '#con_step2_leader_sex',
    id: '#con_step2_leader_sid', birthday: '#con_step2_leader_birthday',
    contactName: '#con_step2_leader_contactname', contactPhone: '#con_step2_leader_contacttel',
  };
  const APPLICANT_FALLBACK_OWN = {
    name: '請輸入姓名', phone: '請輸入電話', address: '請輸入地址',
    mobile: '請輸入手機', email: '請輸入電子郵件', id: '請輸入證號',
  };
  const APPLICANT_FALLBACK_COMMON = {
    name: '申請人姓名', phone: '申請人電話', address: '申請人地址',
    mobile: '申請人手機', email: '申請人電子郵件', id: '申請人證號',
  };

  const sexOf = (person) => (String(person.idNumber).charAt(1) === '2' ? '女' : '男');
  const telephoneOf = (person) => person.homePhone || person.mobilePhone;
  const resolve = (elementOrGetter) => (typeof elementOrGetter === 'function' ? elementOrGetter() : elementOrGetter);

  // Sends the site's postback the way its link would, or null when the
  // element is no postback link or the page lacks the postback form.
  function postbackForm() {
    const form = document.forms.namedItem('form1');
    const target = form && form.querySelector('#__EVENTTARGET');
    const argument = form && form.querySelector('#__EVENTARGUMENT');
    return form && target && argument ? { form, target, argument } : null;
  }
  function submit({ form, target, argument }, eventTarget, eventArgument) {
    target.value = eventTarget;
    argument.value = eventArgument;
    HTMLFormElement.prototype.submit.call(form);
  }

  function consentCheckbox() {
    const { textOf } = RozadoFormHelpers;
    return Array.from(document.querySelectorAll('input[type="checkbox"]')).find((box) => {
      const around = box.closest('label, tr, div');
      return around && textOf(around).includes('同意委託申請人代理蒐集');
    });
  }

  // The controls each block of this run of the step has set, by block. A
  // fallback search passes over another block's controls: the blocks' fields
  // carry the same texts (緊急聯絡人…, 請輸入姓名), and the first one in the
  // document is the applicant's, so a later block whose ids are missing would
  // otherwise write its values over an earlier one's. A run ends with its
  // page, so this lives only as long as one run.
  function claims() {
    const owner = new Map();
    return function blockOf(block) {
      return {
        free: (control) => !owner.has(control) || owner.get(control) === block,
        claim: (control) => { if (control) owner.set(control, block); },
        set(control, value) {
          RozadoFormHelpers.setValue(control, value);
          owner.set(control, block);
        },
      };
    };
  }

  // The helpers' input(id, fallbackText), with the controls that another
  // block has set taken out of the page: a label that leads to such a control
  // is passed over, as is a control whose own texts match.
  function freeInput(id, text, free) {
    const element = document.querySelector(id);
    if (element) return element;
    if (!text) return null;
    const { textOf } = RozadoFormHelpers;
    const controlOf = (label) =>
      (label.htmlFor && document.getElementById(label.htmlFor)) || label.querySelector(FORM_CONTROL);
    const label = Array.from(document.querySelectorAll('label')).find((candidate) => {
      if (!textOf(candidate).includes(text)) return false;
      const control = controlOf(candidate);
      return !control || free(control);
    });
    if (label) return controlOf(label);
    const named = (value) => typeof value === 'string' && value !== '' && value.includes(text);
    return Array.from(document.querySelectorAll(FORM_CONTROL)).find((control) => free(control)
      && (named(control.placeholder) || named(control.ariaLabel) || named(control.title) || named(control.name))) || null;
  }

  async function fillAddress(prefix, person, fallback = {}, block) {
    const { select, waitFor } = RozadoFormHelpers;
    const byId = (selector) => () => document.querySelector(selector);
    const find = (selector, text) => () => freeInput(selector, text, block.free);
    const selects = [
      [prefix.city, person.city, `${prefix.city} 縣市`],
      [prefix.district, person.district, `${prefix.district} 地區`],
      [prefix.nation, '中華民國', `${prefix.nation} 國籍`],
      [prefix.gender, sexOf(person), `${prefix.gender} 性別`],
    ];
    for (const [selector, value, description] of selects) {
      await select(byId(selector), value, description);
      block.claim(document.querySelector(selector));
    }
    const fields = [
      [find(prefix.name, fallback.name), person.name, `${prefix.name} 姓名`],
      [find(prefix.phone, fallback.phone), telephoneOf(person), `${prefix.phone} 電話`],
      [find(prefix.address, fallback.address), person.addressDetail, `${prefix.address} 地址`],
      [find(prefix.mobile, fallback.mobile), person.mobilePhone, `${prefix.mobile} 手機`],
      [find(prefix.email, fallback.email), person.email, `${prefix.email} email`],
      [find(prefix.id, fallback.id), person.idNumber, `${prefix.id} 證號`],
      [byId(prefix.birthday), person.birthday, `${prefix.birthday} 生日`],
      [find(prefix.contactName, '緊急聯絡人姓名'), person.emergencyContactName, '緊急聯絡人姓名'],
      [find(prefix.contactPhone, '緊急聯絡人電話'), person.emergencyContactPhone, '緊急聯絡人電話'],
    ];
    for (const [element, value, description] of fields) {
      block.set(await waitFor(element, description), value);
    }
  }

  // A further member's sex select posts the page back on change: set it
  // without any event reaching the site.
  async function selectWithoutPostback(elementOrGetter, value, description) {
    const { textOf, waitFor } = RozadoFormHelpers;
    const element = await waitFor(() => resolve(elementOrGetter), description);
    const option = Array.from(element.options || [])
      .find((candidate) => candidate.value === value || textOf(candidate) === value);
    if (!option) throw new Error(`找不到：${description} / ${value}`);
    element.value = option.value;
    return element;
  }

  // The innermost element whose text holds the heading, along the first
  // branch that holds it.
  function innermostHolding(text) {
    const { textOf } = RozadoFormHelpers;
    let node = document.documentElement;
    if (!node || !textOf(node).includes(text)) return null;
    for (;;) {
      const child = Array.from(node.children).find((candidate) => textOf(candidate).includes(text));
      if (!child) return node;
      node = child;
    }
  }

  // The controls that may be a member's when they have no id: only those of
  // the member's own row, so that a member's value never lands in another
  // person's block, the applicant's above all, whose fields carry the same
  // texts. The row is the panel under the member's heading; 太魯閣's rows have
  // none, so there (and wherever the heading is missing) the row is the
  // member's item of the site's member list, whose control names all begin
  // with `rowName`, anywhere in the document. While the row is not on the
  // page there is nothing, and the caller's wait goes on.
  function memberControls(isTaroko, index, rowName) {
    const panel = isTaroko ? null : innermostHolding(`No.${index + 1}隊員資料`);
    const root = panel && panel.closest('fieldset, .panel, div');
    if (root) return Array.from(root.querySelectorAll('input, select'));
    return Array.from(document.querySelectorAll('input, select'))
      .filter((control) => control.name.startsWith(rowName));
  }

  function memberFinder(prefix, isTaroko, index, rowName, free) {
    return function memberInput(suffix, text) {
      const byId = document.querySelector(`#${prefix}_lisMem_${suffix}_${index}`);
      if (byId) return byId;
      if (!text) return null;
      const named = (value) => typeof value === 'string' && value !== '' && value.includes(text);
      return memberControls(isTaroko, index, rowName).find((control) => free(control)
        && (named(control.placeholder) || named(control.ariaLabel) || named(control.title))) || null;
    };
  }

  async function fillMember(member, memberInput, birthdayName, block) {
    const { select, waitFor } = RozadoFormHelpers;
    const typed = async (suffix, text, value, description) => {
      block.set(await waitFor(() => memberInput(suffix, text), description), value);
    };
    const chosen = async (suffix, value, description) => {
      await select(() => memberInput(suffix, ''), value, description);
      block.claim(memberInput(suffix, ''));
    };
    await typed('member_name', '請輸入姓名', member.name, '隊員姓名');
    await chosen('ddlmember_country', member.city, '隊員縣市');
    await chosen('ddlmember_city', member.district, '隊員地區');
    await chosen('member_nation', '中華民國', '隊員國籍');
    block.claim(await selectWithoutPostback(() => memberInput('member_sex', ''), sexOf(member), '隊員性別'));
    await typed('member_addr', '請輸入地址', member.addressDetail, '隊員地址');
    // A further member's telephone takes only a real home number.
    if (member.homePhone) await typed('member_tel', '請輸入電話', member.homePhone, '隊員電話');
    await typed('member_mobile', '請輸入手機', member.mobilePhone, '隊員手機');
    await typed('member_email', '請輸入電子郵件', member.email, '隊員 email');
    await typed('member_sid', '請輸入證號', member.idNumber, '隊員證號');
    block.set(await waitFor(() => document.querySelector(birthdayName), '隊員生日'), member.birthday);
    await typed('member_contactname', '緊急聯絡人姓名', member.emergencyContactName, '隊員緊急聯絡人');
    await typed('member_contacttel', '緊急聯絡人電話', member.emergencyContactPhone, '隊員緊急聯絡電話');
  }

  async function fillWatcher(watcher, isVadoro, isTaroko, block) {
    const { waitFor } = RozadoFormHelpers;
    const prefix = isTaroko ? '#con_step2' : '#con';
    const find = (selector, text) => () => freeInput(selector, text, block.free);
    block.set(await waitFor(find(`${prefix}_stay_name`, isVadoro ? '請輸入姓名' : '留守人姓名'), '留守人姓名'),
      watcher.name);
    // Not every office asks for the watcher's telephone: look once, no wait.
    const telephone = find(`${prefix}_stay_tel`, '留守人電話')();
    if (telephone) block.set(telephone, telephoneOf(watcher));
    block.set(await waitFor(find(`${prefix}_stay_mobile`, isVadoro ? '請輸入手機(或電話)' : '留守人手機'), '留守人手機'),
      watcher.mobilePhone);
    block.set(await waitFor(find(`${prefix}_stay_email`), '留守人 email'), watcher.email);
    if (!isTaroko) {
      block.set(await waitFor(() => document.querySelector('input[name="ctl00$con$stay_birthday"]'), '留守人生日'),
        watcher.birthday);
    }
  }

  async function people(data, updateSession) {
    const { clickableByText, sleep, waitFor } = RozadoFormHelpers;
    const isVadoro = data.org === VADORO;
    const isTaroko = data.org === TAROKO;
    const leader = data.members.find((member) => member.leader === true);
    const others = data.members.filter((member) => member !== leader);

    const consent = consentCheckbox();
    if (consent && !consent.checked) {
      if (consent.disabled) throw new Error('個人資料委託蒐集同意尚未開放勾選，請在官方頁面確認後再繼續。');
      consent.click();
      await waitFor(() => { const box = consentCheckbox(); return box && box.checked; }, '個人資料委託蒐集同意勾選未成功');
    }

    const blocks = claims();
    await fillAddress(isTaroko ? APPLICANT_TAROKO : APPLICANT, leader,
      isVadoro || isTaroko ? APPLICANT_FALLBACK_OWN : APPLICANT_FALLBACK_COMMON, blocks('applicant'));

    (await waitFor(() => clickableByText('領隊資料'), '領隊資料')).click();
    await fillAddress(isTaroko ? LEADER_TAROKO : LEADER, leader, {}, blocks('leader'));

    if (others.length) {
      (await waitFor(() => clickableByText('隊員資料'), '隊員資料')).click();
      await sleep(MEMBERS_TAB_PAUSE);
      if (!isVadoro) {
        const keyType = document.querySelector(isTaroko ? '#con_step2_member_keytype' : '#con_member_keytype');
        if (keyType && !keyType.checked) keyType.click();
      }
    }

    const prefix = isTaroko ? 'con_step2' : 'con';
    const ctrl = isTaroko ? 'ctl00$con$step2$lisMem$ctrl' : 'ctl00$con$lisMem$ctrl';
    for (let index = 0; index < others.length; index += 1) {
      if (!document.querySelector(`#${prefix}_lisMem_member_name_${index}`)) {
        const add = await waitFor(() => clickableByText('新增隊員'), '新增隊員');
        const match = POSTBACK.exec(add.getAttribute('href') || '');
        const postback = postbackForm();
        if (match && postback) {
          // The row comes with the reloaded page, where this step runs again.
          submit(postback, match[1], match[2]);
          return;
        }
        add.click();
      }
      // The repeater's ctrl numbers count from 1, the ids from 0.
      const rowName = `${ctrl}${index + 1}$`;
      const member = blocks(`member ${index}`);
      await fillMember(others[index], memberFinder(prefix, isTaroko, index, rowName, member.free),
        `input[name="${rowName}member_birthday"]`, member);
    }

    (await waitFor(() => clickableByText('留守人資料'), '留守人資料')).click();
    await fillWatcher(data.watcher, isVadoro, isTaroko, blocks('watcher'));

    const alone = document.querySelector('#con_cbOneMan');
    if (alone && data.members.length === 1 && !alone.checked) alone.click();

    const next = await waitFor(() => document.querySelector(isTaroko ? '#con_step2_bt_Next_D' : '#con_btnToStep31'),
      '前往最後確認頁');
    const match = NEXT_TARGET.exec(next.getAttribute('href') || '');
    const postback = postbackForm();
    // Written before the page is left, so the next page load runs the final check.
    await updateSession({ stage: 'final' });
    if (match && postback) submit(postback, match[1], '');
    else next.click();
  }

  const handlers = globalThis.RozadoFormStepHandlers || (globalThis.RozadoFormStepHandlers = {});
  handlers.people = people;
})();
