// RozadoValidation: the one place where a hiking party and an application are
// tested and normalised. The team editor, the main page, the workflow
// controller and the flow all read records that only this module produced,
// so every rule and message lives here and nowhere else.
(function () {
  "use strict";

  // [key, title] in test order; the team editor builds its inputs from these,
  // and the normalised records keep this key order.
  const fields = [
    ["name", "姓名"],
    ["idNumber", "身分證字號"],
    ["birthday", "生日"],
    ["mobilePhone", "手機"],
    ["email", "電子郵件"],
    ["city", "縣市"],
    ["district", "鄉鎮市區"],
    ["addressDetail", "詳細地址"],
    ["emergencyContactName", "緊急聯絡人"],
    ["emergencyContactPhone", "緊急聯絡電話"],
  ];
  const watcherFields = [
    ["name", "姓名"],
    ["birthday", "生日"],
    ["mobilePhone", "手機或電話"],
    ["email", "電子郵件"],
  ];

  const MAX_FIELD_LENGTH = 200;
  const MAX_HOME_PHONE_LENGTH = 30;
  const DATE_FORM = /^\d{4}-\d{2}-\d{2}$/;
  const EMAIL_FORM = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
  const PHONE_FORM = /^[+\d()\s-]{6,20}$/;
  const NATIONAL_ID_FORM = /^[A-Z][12]\d{8}$/;

  // A lenient date parser carries 2023-02-29 into March; writing the time back
  // and comparing catches every such roll-over.
  function date(value) {
    if (typeof value !== "string" || !DATE_FORM.test(value)) return false;
    const time = Date.parse(value);
    if (!Number.isFinite(time)) return false;
    return new Date(time).toISOString().slice(0, 10) === value;
  }

  // The permit office works in Taiwan's date, whatever the machine's zone;
  // sv-SE writes dates as YYYY-MM-DD, so the texts compare in date order.
  function today() {
    return new Intl.DateTimeFormat("sv-SE", { timeZone: "Asia/Taipei" }).format(new Date());
  }

  function fail(message) {
    throw new Error(message);
  }

  function isBlank(value) {
    return typeof value !== "string" || value.trim() === "";
  }

  function isEmpty(value) {
    return value === undefined || value === null || value === "";
  }

  // The first `units` code units, without the half of a surrogate pair that
  // would stand at the end: a lone surrogate is no text the host can take.
  function cut(text, units) {
    if (text.length <= units) return text;
    const last = text.charCodeAt(units - 1);
    return text.slice(0, last >= 0xd800 && last <= 0xdbff ? units - 1 : units);
  }

  function person(value, table, label) {
    if (!value || typeof value !== "object" || Array.isArray(value)) fail(`${label}資料格式錯誤`);
    const result = {};
    for (const [key, title] of table) {
      if (isBlank(value[key])) fail(`${label}：請填寫${title}`);
      result[key] = value[key].trim();
      if (result[key].length > MAX_FIELD_LENGTH) fail(`${label}：${title}過長`);
    }
    if (!date(result.birthday) || result.birthday >= today()) fail(`${label}：生日須為有效的西元日期`);
    if (!EMAIL_FORM.test(result.email)) fail(`${label}：電子郵件格式錯誤`);
    if (!PHONE_FORM.test(result.mobilePhone)) fail(`${label}：電話格式錯誤`);
    if (result.idNumber) {
      result.idNumber = result.idNumber.toUpperCase();
      if (!NATIONAL_ID_FORM.test(result.idNumber)) fail(`${label}：第一版僅支援本國籍身分證字號`);
    }
    // No page edits homePhone; it only survives from parties stored earlier.
    result.homePhone = typeof value.homePhone === "string" ? cut(value.homePhone.trim(), MAX_HOME_PHONE_LENGTH) : "";
    return result;
  }

  function members(data) {
    const entries = data ? data.members : undefined;
    if (!Array.isArray(entries) || entries.length === 0) fail("請至少加入一位領隊");
    let leaders = 0;
    for (let i = 0; i < entries.length; i++) {
      if (entries[i] && entries[i].leader === true) leaders++;
    }
    if (leaders !== 1) fail("成員資料必須有一位領隊");
    // An index loop, not map: a hole in the array must fail like a missing member.
    const normalised = [];
    for (let i = 0; i < entries.length; i++) {
      const member = person(entries[i], fields, `第 ${i + 1} 位成員`);
      member.leader = entries[i].leader === true;
      normalised.push(member);
    }
    const seen = new Set();
    for (const member of normalised) {
      const id = member.idNumber.trim().toUpperCase();
      if (seen.has(id)) fail("成員身分證字號重複");
      seen.add(id);
    }
    const watcher = person(data.watcher, watcherFields, "留守人");
    return { watcher, members: normalised };
  }

  function validDay(day) {
    if (!day || !Array.isArray(day.spots) || day.spots.length === 0) return false;
    for (let i = 0; i < day.spots.length; i++) {
      if (isBlank(day.spots[i])) return false;
    }
    return true;
  }

  function application(data, currentDate = today()) {
    if (!data || typeof data !== "object") fail("申請資料格式錯誤");
    if (!date(data.startDate)) fail("入園日期須為 YYYY-MM-DD 格式的有效日期");
    if (data.startDate < currentDate) {
      fail(`入園日期 ${data.startDate} 已過期（今天 ${currentDate}）。請更新實際使用的申請檔案。`);
    }
    if (isEmpty(data.org) || isEmpty(data.route)) fail("請填寫管理處與路線");
    if (
      !Number.isInteger(data.numOfDays) ||
      data.numOfDays < 1 ||
      !Array.isArray(data.plan) ||
      data.plan.length !== data.numOfDays
    ) {
      fail("行程天數與每日計畫不一致");
    }
    for (let i = 0; i < data.plan.length; i++) {
      if (!validDay(data.plan[i])) fail("每天至少需要一個有效的行程地點");
    }
    const result = { org: data.org, route: data.route };
    if (!isEmpty(data.destination)) result.destination = data.destination;
    result.numOfDays = data.numOfDays;
    result.startDate = data.startDate;
    result.teamName = data.teamName;
    result.plan = data.plan.map((day) => ({ spots: day.spots.map((spot) => spot.trim()) }));
    // The party is tested last, so a bad route or date is reported first.
    const team = members(data);
    result.watcher = team.watcher;
    result.members = team.members;
    return result;
  }

  globalThis.RozadoValidation = { fields, watcherFields, members, date, today, application };
})();
