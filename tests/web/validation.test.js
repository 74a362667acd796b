"use strict";
// The team validation module, loaded from its source into a realm of its own
// whose clock the tests fix. The machine's zone is set to Europe so that the
// Taiwan date visibly differs from the local one around midnight.
process.env.TZ = "Europe/Berlin";

const test = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { source, fixClock, plain } = require("./lib/page.js");

// 2024-03-02 00:05 in Taipei, still 2024-03-01 17:05 in Berlin.
const JUST_AFTER_MIDNIGHT = "2024-03-01T16:05:00Z";

function load(now = JUST_AFTER_MIDNIGHT) {
  const realm = vm.createContext({});
  if (now) fixClock((code) => vm.runInContext(code, realm), now);
  vm.runInContext(source("web/scripts/validation.js"), realm);
  return realm.RozadoValidation;
}

const member = (overrides = {}) => ({
  name: "王小明",
  idNumber: "A123456789",
  birthday: "1990-05-01",
  mobilePhone: "0912-345-678",
  email: "ming@example.com",
  city: "臺北市",
  district: "大安區",
  addressDetail: "和平東路一段 1 號",
  emergencyContactName: "王大明",
  emergencyContactPhone: "02-1234-5678",
  leader: false,
  ...overrides,
});
const watcher = (overrides = {}) => ({
  name: "李留守",
  birthday: "1985-01-02",
  mobilePhone: "+886 2 2345 6789",
  email: "stay@example.com",
  ...overrides,
});
const party = (members = [member({ leader: true })], watcherValue = watcher()) => ({
  watcher: watcherValue,
  members,
});

test("date accepts only real calendar dates written YYYY-MM-DD", () => {
  const { date } = load();
  const cases = [
    ["2024-02-29", true], // leap day
    ["2023-02-29", false],
    ["2024-02-30", false],
    ["2024-04-30", true],
    ["2024-04-31", false],
    ["2023-12-31", true],
    ["2024-13-01", false],
    ["2024-00-10", false],
    ["2024-01-00", false],
    ["2024-2-09", false],
    ["2024-02-09T00:00", false],
    [" 2024-02-09", false],
    ["2024-02-09\n", false],
    ["２０２４-02-09", false], // full-width digits
    [20240209, false],
    [null, false],
    [undefined, false],
  ];
  for (const [value, expected] of cases) assert.equal(date(value), expected, JSON.stringify(value));
});

test("today is the date in Taipei, whatever the machine's zone", () => {
  const cases = [
    ["2024-03-01T15:59:59.999Z", "2024-03-01"],
    ["2024-03-01T16:00:00Z", "2024-03-02"],
    ["2024-02-28T16:30:00Z", "2024-02-29"],
    ["2023-12-31T16:00:00Z", "2024-01-01"],
  ];
  for (const [instant, expected] of cases) assert.equal(load(instant).today(), expected, instant);
  assert.equal(new Date(JUST_AFTER_MIDNIGHT).getDate(), 1, "the machine's own date is still the 1st");
});

test("the field tables keep their keys, titles and order", () => {
  const v = load();
  assert.deepEqual(plain(v.fields).map(([key]) => key), [
    "name", "idNumber", "birthday", "mobilePhone", "email", "city", "district", "addressDetail",
    "emergencyContactName", "emergencyContactPhone",
  ]);
  assert.deepEqual(plain(v.watcherFields), [["name", "姓名"], ["birthday", "生日"], ["mobilePhone", "手機或電話"], ["email", "電子郵件"]]);
  assert.deepEqual(Object.keys(v).sort(), ["application", "date", "fields", "members", "today", "watcherFields"]);
});

test("each person rule fails with its own message, first rule first", () => {
  const v = load();
  const long = "長".repeat(201);
  const cases = [
    ["a member that is text", [member({ leader: true }), "隊員"], "第 2 位成員資料格式錯誤"],
    ["a member that is an array", [member({ leader: true }), []], "第 2 位成員資料格式錯誤"],
    ["a missing member in the list", [member({ leader: true }), null], "第 2 位成員資料格式錯誤"],
    ["a missing name", [member({ leader: true, name: undefined })], "第 1 位成員：請填寫姓名"],
    ["a blank name", [member({ leader: true, name: " \u3000 " })], "第 1 位成員：請填寫姓名"],
    ["a name that is a number", [member({ leader: true, name: 7 })], "第 1 位成員：請填寫姓名"],
    ["a name of 201 characters", [member({ leader: true, name: long })], "第 1 位成員：姓名過長"],
    ["a long first field before a missing second", [member({ leader: true, name: long, idNumber: "" })], "第 1 位成員：姓名過長"],
    ["an address of 201 characters", [member({ leader: true, addressDetail: long })], "第 1 位成員：詳細地址過長"],
    ["the third member without e-mail", [member({ leader: true }), member({ idNumber: "B123456789" }), member({ idNumber: "C123456789", email: "" })], "第 3 位成員：請填寫電子郵件"],
    ["a birthday of today in Taipei", [member({ leader: true, birthday: "2024-03-02" })], "第 1 位成員：生日須為有效的西元日期"],
    ["a birthday in the future", [member({ leader: true, birthday: "2030-01-01" })], "第 1 位成員：生日須為有效的西元日期"],
    ["a birthday that is no date", [member({ leader: true, birthday: "1990-02-30" })], "第 1 位成員：生日須為有效的西元日期"],
    ["a bad birthday before a bad e-mail", [member({ leader: true, birthday: "1990-02-30", email: "x" })], "第 1 位成員：生日須為有效的西元日期"],
    ["an e-mail without a dot after the at sign", [member({ leader: true, email: "ming@example" })], "第 1 位成員：電子郵件格式錯誤"],
    ["an e-mail with nothing before the at sign", [member({ leader: true, email: "@example.com" })], "第 1 位成員：電子郵件格式錯誤"],
    ["an e-mail with two at signs", [member({ leader: true, email: "a@b@example.com" })], "第 1 位成員：電子郵件格式錯誤"],
    ["an e-mail with a space inside", [member({ leader: true, email: "ming wang@example.com" })], "第 1 位成員：電子郵件格式錯誤"],
    ["an e-mail ending in a dot", [member({ leader: true, email: "ming@example." })], "第 1 位成員：電子郵件格式錯誤"],
    ["an e-mail whose only dot follows the at sign", [member({ leader: true, email: "ming@.com" })], "第 1 位成員：電子郵件格式錯誤"],
    ["a bad e-mail before a bad phone", [member({ leader: true, email: "x", mobilePhone: "x" })], "第 1 位成員：電子郵件格式錯誤"],
    ["a phone of 5 characters", [member({ leader: true, mobilePhone: "12345" })], "第 1 位成員：電話格式錯誤"],
    ["a phone of 21 characters", [member({ leader: true, mobilePhone: "1".repeat(21) })], "第 1 位成員：電話格式錯誤"],
    ["a phone with a letter", [member({ leader: true, mobilePhone: "0912-345-67a" })], "第 1 位成員：電話格式錯誤"],
    ["a bad phone before a bad ID", [member({ leader: true, mobilePhone: "x", idNumber: "X" })], "第 1 位成員：電話格式錯誤"],
    ["an ID with 3 as second character", [member({ leader: true, idNumber: "A323456789" })], "第 1 位成員：第一版僅支援本國籍身分證字號"],
    ["an ID of nine characters", [member({ leader: true, idNumber: "A12345678" })], "第 1 位成員：第一版僅支援本國籍身分證字號"],
    ["an ID with two letters", [member({ leader: true, idNumber: "AB23456789" })], "第 1 位成員：第一版僅支援本國籍身分證字號"],
  ];
  for (const [name, members, message] of cases) {
    assert.throws(() => v.members(party(members)), { message }, name);
  }
  const watcherCases = [
    ["a missing watcher", null, "留守人資料格式錯誤"],
    ["a watcher without phone", watcher({ mobilePhone: "" }), "留守人：請填寫手機或電話"],
    ["a watcher born today", watcher({ birthday: "2024-03-02" }), "留守人：生日須為有效的西元日期"],
    ["a watcher with a bad e-mail", watcher({ email: "stay" }), "留守人：電子郵件格式錯誤"],
  ];
  for (const [name, watcherValue, message] of watcherCases) {
    assert.throws(() => v.members(party(undefined, watcherValue)), { message }, name);
  }
});

test("values at the edges of each rule pass", () => {
  const v = load();
  const cases = [
    ["a birthday of yesterday in Taipei, today in Berlin", { birthday: "2024-03-01" }],
    ["a name of 200 characters inside white space", { name: `  ${"名".repeat(200)}\t` }],
    ["a phone of 6 characters", { mobilePhone: "123456" }],
    ["a phone of 20 characters", { mobilePhone: "+(886) 912 345-678 9" }],
    ["a lower-case ID", { idNumber: "a223456789" }],
    ["an e-mail whose domain starts with a dot before a later dot", { email: "a@.b.c" }],
  ];
  for (const [name, overrides] of cases) {
    assert.doesNotThrow(() => v.members(party([member({ leader: true, ...overrides })])), name);
  }
});

test("members checks the list, the leader and the IDs before the watcher", () => {
  const v = load();
  const cases = [
    ["no data", undefined, "請至少加入一位領隊"],
    ["no members and no watcher", {}, "請至少加入一位領隊"],
    ["an empty list", party([]), "請至少加入一位領隊"],
    ["members that are no list", { members: { 0: member({ leader: true }) }, watcher: watcher() }, "請至少加入一位領隊"],
    ["no leader", party([member(), member({ idNumber: "B123456789" })]), "成員資料必須有一位領隊"],
    ["a leader given as text", party([member({ leader: "true" })]), "成員資料必須有一位領隊"],
    ["two leaders", party([member({ leader: true }), member({ leader: true, idNumber: "B123456789" })]), "成員資料必須有一位領隊"],
    ["a leader check before a bad member", party([member({ name: "" })]), "成員資料必須有一位領隊"],
    ["IDs that differ only in case", party([member({ leader: true }), member({ idNumber: "a123456789" })]), "成員身分證字號重複"],
    ["duplicate IDs before a bad watcher", party([member({ leader: true }), member()], null), "成員身分證字號重複"],
    ["the first bad member stops the call", party([member({ leader: true, name: "" }), member({ email: "" })]), "第 1 位成員：請填寫姓名"],
  ];
  for (const [name, data, message] of cases) assert.throws(() => v.members(data), { message }, name);
});

test("members normalises the party into team data, and is stable on its own result", () => {
  const v = load();
  const input = party(
    [
      member({ name: "  王小明  ", idNumber: "b123456789", homePhone: "0".repeat(40), nickname: "阿明" }),
      member({ idNumber: "A223456789", leader: true, homePhone: 223456789 }),
    ],
    watcher({ idNumber: "C123456789", homePhone: " 02-2345-6789 ", city: "臺北市" }),
  );
  const before = structuredClone(input);
  const team = v.members(input);
  assert.deepEqual(input, before, "the input stays as it was");

  assert.deepEqual(Object.keys(team), ["watcher", "members"]);
  const [first, second] = team.members;
  assert.deepEqual(Object.keys(first), [
    "name", "idNumber", "birthday", "mobilePhone", "email", "city", "district", "addressDetail",
    "emergencyContactName", "emergencyContactPhone", "homePhone", "leader",
  ]);
  assert.equal(first.name, "王小明");
  assert.equal(first.idNumber, "B123456789");
  assert.equal(first.homePhone, "0".repeat(30));
  assert.equal(first.leader, false);
  assert.equal(second.homePhone, "", "a number is no home phone");
  assert.equal(second.leader, true, "the leader need not be first");
  assert.deepEqual(plain(team.watcher), {
    name: "李留守", birthday: "1985-01-02", mobilePhone: "+886 2 2345 6789", email: "stay@example.com",
    homePhone: "02-2345-6789",
  });

  assert.deepEqual(plain(v.members(team)), plain(team));
});

test("a home phone is cut to 30 code units, never inside a surrogate pair", () => {
  const v = load();
  const cases = [
    // 😀 is one character of two code units.
    ["a pair at units 29 and 30 is left out whole", `${"1".repeat(29)}😀2`, "1".repeat(29)],
    ["a pair at units 28 and 29 is kept whole", `${"1".repeat(28)}😀2`, `${"1".repeat(28)}😀`],
    ["a pair before the cut stays", `😀${"1".repeat(40)}`, `😀${"1".repeat(28)}`],
    ["30 units pass as they are", `${"1".repeat(28)}😀`, `${"1".repeat(28)}😀`],
  ];
  for (const [name, homePhone, expected] of cases) {
    const team = v.members(party([member({ leader: true, homePhone })], watcher({ homePhone })));
    assert.equal(team.members[0].homePhone, expected, name);
    assert.equal(team.watcher.homePhone, expected, `${name} (watcher)`);
  }
});

const route = (overrides = {}) => ({
  id: "qilai-south-nanhua-two-days",
  label: "奇萊南華兩天一夜",
  org: "太魯閣國家公園管理處",
  route: "奇萊南峰",
  destination: "",
  numOfDays: 2,
  notice: "本範本辦理奇萊南峰入園；天池山莊住宿需另行申請。",
  plan: [{ spots: [" 屯原登山口 ", "天池山莊"], note: "x" }, { spots: ["奇萊南峰", "南華山"] }],
  ...overrides,
});
const applicationInput = (overrides = {}) => ({
  ...route(),
  teamName: " 南華隊 ",
  startDate: "2024-03-02",
  ...party(),
  ...overrides,
});

test("application refuses bad input in the order of its rules", () => {
  const v = load();
  const badPlan = { numOfDays: 2, plan: [{ spots: [] }, { spots: ["南華山"] }] };
  const cases = [
    ["no data", undefined, "申請資料格式錯誤"],
    ["text", "南華隊", "申請資料格式錯誤"],
    ["no start date", { startDate: undefined }, "入園日期須為 YYYY-MM-DD 格式的有效日期"],
    ["a start date that is no date", { startDate: "2024-02-30" }, "入園日期須為 YYYY-MM-DD 格式的有效日期"],
    ["a start date in another form", { startDate: "2024/03/02" }, "入園日期須為 YYYY-MM-DD 格式的有效日期"],
    ["yesterday", { startDate: "2024-03-01" }, "入園日期 2024-03-01 已過期（今天 2024-03-02）。請更新實際使用的申請檔案。"],
    ["a bad date before a bad route", { startDate: "2024-03-01", org: "" }, "入園日期 2024-03-01 已過期（今天 2024-03-02）。請更新實際使用的申請檔案。"],
    ["an empty office", { org: "" }, "請填寫管理處與路線"],
    ["no route", { route: undefined }, "請填寫管理處與路線"],
    ["days written as text", { numOfDays: "2" }, "行程天數與每日計畫不一致"],
    ["zero days", { numOfDays: 0, plan: [] }, "行程天數與每日計畫不一致"],
    ["a fraction of days", { numOfDays: 1.5 }, "行程天數與每日計畫不一致"],
    ["a plan that is no list", { plan: { spots: ["南華山"] } }, "行程天數與每日計畫不一致"],
    ["two days with a plan of three", { plan: [{ spots: ["a"] }, { spots: ["b"] }, { spots: ["c"] }] }, "行程天數與每日計畫不一致"],
    ["a day without spots", { plan: [{ spots: ["a"] }, {}] }, "每天至少需要一個有效的行程地點"],
    ["a day that is missing", { plan: [{ spots: ["a"] }, null] }, "每天至少需要一個有效的行程地點"],
    ["a day with no spots", badPlan, "每天至少需要一個有效的行程地點"],
    ["a day whose only spot is blank", { plan: [{ spots: ["a"] }, { spots: ["  "] }] }, "每天至少需要一個有效的行程地點"],
    ["a spot that is a number", { plan: [{ spots: ["a"] }, { spots: [3] }] }, "每天至少需要一個有效的行程地點"],
    ["a bad plan before a bad party", { ...badPlan, members: [] }, "每天至少需要一個有效的行程地點"],
    ["a bad party last", { members: [] }, "請至少加入一位領隊"],
  ];
  for (const [name, overrides, message] of cases) {
    const data = overrides && typeof overrides === "object" ? applicationInput(overrides) : overrides;
    assert.throws(() => v.application(data, "2024-03-02"), { message }, name);
  }
});

test("application builds the record in its key order and drops what the flow does not read", () => {
  const v = load();
  const input = applicationInput();
  const before = structuredClone(input);
  const record = v.application(input, "2024-03-02");
  assert.deepEqual(input, before, "the input stays as it was");
  assert.deepEqual(Object.keys(record), ["org", "route", "numOfDays", "startDate", "teamName", "plan", "watcher", "members"]);
  assert.equal(record.teamName, " 南華隊 ", "the team name is copied as given");
  assert.deepEqual(plain(record.plan), [{ spots: ["屯原登山口", "天池山莊"] }, { spots: ["奇萊南峰", "南華山"] }]);
  assert.deepEqual(plain({ watcher: record.watcher, members: record.members }), plain(v.members(input)));

  const withDestination = v.application(applicationInput({ destination: "玉山群峰(嘉義縣-阿里山鄉)", org: "  " }), "2024-03-02");
  assert.deepEqual(Object.keys(withDestination).slice(0, 3), ["org", "route", "destination"]);
  assert.equal(withDestination.destination, "玉山群峰(嘉義縣-阿里山鄉)");
  assert.equal(withDestination.org, "  ", "an office of spaces is copied unchanged");
});

test("application compares the start date with today in Taipei by default", () => {
  const v = load();
  assert.equal(v.application(applicationInput({ startDate: "2024-03-02" })).startDate, "2024-03-02");
  assert.throws(() => v.application(applicationInput({ startDate: "2024-03-01" })), {
    message: "入園日期 2024-03-01 已過期（今天 2024-03-02）。請更新實際使用的申請檔案。",
  });
});
