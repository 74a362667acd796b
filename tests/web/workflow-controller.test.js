"use strict";
// The workflow controller as it runs in a local page: the assembled bridge.js
// in jsdom, its host calls answered by a scripted stand-in for `helper`, the
// page's clock fixed just after midnight in Taipei.
const test = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { source, assembled, officialOrigin, plain, fakeHost, openPage, settle } = require("./lib/page.js");

const ROUTES = JSON.parse(source("web/data/routes.json"));
const NOW = "2024-03-01T16:05:00Z"; // 2024-03-02 00:05 in Taipei
const TODAY = "2024-03-02";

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
  leader: true,
  ...overrides,
});
const memberData = {
  watcher: { name: "李留守", birthday: "1985-01-02", mobilePhone: "0922-000-111", email: "stay@example.com" },
  members: [member()],
};
const start = (overrides = {}) => ({
  type: "START_APPLICATION",
  routeId: "qilai-south-nanhua-two-days",
  teamName: "  南華隊 ",
  startDate: TODAY,
  memberData,
  ...overrides,
});
const activeRecord = { rozadoFormFiller: { active: true, tabId: 1, stage: "people", runId: "r", error: null } };

function page(hostOptions = {}) {
  return openPage({ host: fakeHost({ routes: ROUTES, ...hostOptions }), now: NOW });
}
const send = (window, message) => window.rozadoChrome.runtime.sendMessage(message).then(plain);
const refuseOn = (wanted, message) => (request) =>
  (request.area ? `${request.method} ${request.area}` : request.method) === wanted ? message : undefined;

test("a start writes the run's first record and opens the official start page", async () => {
  const { window, host } = page({ session: { other: "kept" } });
  assert.deepEqual(await send(window, start()), { ok: true });
  assert.deepEqual(host.calls, ["get session", "routesGet", "create", "set session", "navigate"]);

  const written = host.requests[3].values;
  assert.deepEqual(Object.keys(written), ["rozadoFormFiller"]);
  const record = written.rozadoFormFiller;
  assert.deepEqual(Object.keys(record), ["active", "tabId", "stage", "runId", "error", "application"]);
  assert.equal(record.active, true);
  assert.equal(record.tabId, 1);
  assert.equal(record.stage, "route");
  assert.equal(record.error, null);
  assert.match(record.runId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

  const { application } = record;
  assert.deepEqual(Object.keys(application), ["org", "route", "numOfDays", "startDate", "teamName", "plan", "watcher", "members"]);
  assert.equal(application.teamName, "南華隊", "the team name is trimmed");
  assert.equal(application.startDate, TODAY, "today is a valid start date");
  assert.equal(application.members[0].idNumber, "A123456789");
  assert.equal(host.requests[4].url, `${officialOrigin()}/apply_1.aspx`);

  const second = page();
  await send(second.window, start());
  assert.notEqual(second.host.requests[3].values.rozadoFormFiller.runId, record.runId, "each run has its own id");
});

test("a start that fails before the reservation answers its message and cleans up nothing", async () => {
  const cases = [
    ["a run in progress", { session: activeRecord }, start(), "已有填表流程進行中，請先停止", ["get session"]],
    ["a blank team name before a bad date", {}, start({ teamName: "   ", startDate: "bad" }), "請輸入隊伍名稱", ["get session"]],
    ["a missing team name", {}, start({ teamName: undefined }), "請輸入隊伍名稱", ["get session"]],
    ["yesterday in Taipei", {}, start({ startDate: "2024-03-01" }), "請選擇今天之後的有效入園日期", ["get session"]],
    ["a date that does not exist", {}, start({ startDate: "2026-02-30" }), "請選擇今天之後的有效入園日期", ["get session"]],
    ["an incomplete party", {}, start({ memberData: null }), "請至少加入一位領隊", ["get session"]],
    ["a bad party before a bad route", {}, start({ memberData: { members: [member({ leader: false })] }, routeId: "none" }), "成員資料必須有一位領隊", ["get session"]],
    ["an unknown route", {}, start({ routeId: "none" }), "請選擇有效的行程範本", ["get session", "routesGet"]],
    ["a route id that differs in case", {}, start({ routeId: "Taoshan-day-hike" }), "請選擇有效的行程範本", ["get session", "routesGet"]],
    ["no route id", {}, start({ routeId: undefined }), "請選擇有效的行程範本", ["get session", "routesGet"]],
    ["a refused route list", { refuse: refuseOn("routesGet", "Catalog unavailable") }, start(), "Catalog unavailable", ["get session", "routesGet"]],
    ["an open official window", { refuse: refuseOn("create", "請先關閉之前的官方申請視窗") }, start(), "請先關閉之前的官方申請視窗", ["get session", "routesGet", "create"]],
    ["a stop during the flow check", { refuse: refuseOn("create", "填表已停止") }, start(), "填表已停止", ["get session", "routesGet", "create"]],
    ["an ended run is no obstacle, but a bad route still is", { session: { rozadoFormFiller: { active: false } } }, start({ routeId: "none" }), "請選擇有效的行程範本", ["get session", "routesGet"]],
  ];
  for (const [name, hostOptions, message, error, calls] of cases) {
    const { window, host } = page(hostOptions);
    assert.deepEqual(await send(window, message), { ok: false, error }, name);
    assert.deepEqual(host.calls, calls, name);
  }
});

test("a start that fails after the reservation removes the record and closes the window", async () => {
  const brokenRoutes = [{ ...ROUTES[1], numOfDays: 3 }];
  const after = ["get session", "routesGet", "create"];
  const cases = [
    ["a template whose days and plan differ", { routes: brokenRoutes }, "行程天數與每日計畫不一致", [...after, "remove session", "close"]],
    ["a record too large", { refuse: refuseOn("set session", "隊伍資料過大") }, "隊伍資料過大", [...after, "set session", "remove session", "close"]],
    ["a refused navigation", { refuse: refuseOn("navigate", "Invalid official URL") }, "Invalid official URL", [...after, "set session", "navigate", "remove session", "close"]],
    [
      "a refused close after a refused navigation",
      { refuse: (request) => ({ navigate: "Invalid official URL", close: "window gone" })[request.method] },
      "Invalid official URL",
      [...after, "set session", "navigate", "remove session", "close"],
    ],
    [
      "a refused removal, which takes the first message's place and keeps the window",
      { refuse: (request) => ({ navigate: "Invalid official URL", remove: "Storage unavailable" })[request.method] },
      "Storage unavailable",
      [...after, "set session", "navigate", "remove session"],
    ],
  ];
  for (const [name, hostOptions, error, calls] of cases) {
    const { window, host } = page({ routes: [{ ...ROUTES[1] }], ...hostOptions });
    assert.deepEqual(await send(window, start({ routeId: "dajian-two-days" })), { ok: false, error }, name);
    assert.deepEqual(host.calls, calls, name);
    const removal = host.requests.find((request) => request.method === "remove");
    assert.equal(removal.key, "rozadoFormFiller", name);
  }
});

test("a second start of the same page is refused while the first runs, and a failed start frees the page", async () => {
  const { window, host } = page();
  const release = host.hold("create");
  const first = send(window, start());
  await settle();
  assert.deepEqual(host.calls, ["get session", "routesGet", "create"]);

  assert.deepEqual(await send(window, start()), { ok: false, error: "正在啟動，請稍候" });
  assert.deepEqual(host.calls, ["get session", "routesGet", "create"], "the refused start asked the host nothing");
  release();
  assert.deepEqual(await first, { ok: true });

  host.refuse = refuseOn("create", "填表已停止");
  host.session = {};
  assert.deepEqual(await send(window, start()), { ok: false, error: "填表已停止" });
  host.refuse = () => undefined;
  assert.deepEqual(await send(window, start()), { ok: true });
});

test("stop and clear remove the record, and reload the official page only for an active run", async () => {
  const ended = { rozadoFormFiller: { active: false, tabId: 1, stage: "done" } };
  const cases = [
    ["stop without a record", "STOP_APPLICATION", {}, ["get session", "remove session"]],
    ["stop after an ended run", "STOP_APPLICATION", { session: ended }, ["get session", "remove session"]],
    ["stop of an active run", "STOP_APPLICATION", { session: activeRecord }, ["get session", "remove session", "reload"]],
    ["stop whose reload fails", "STOP_APPLICATION", { session: activeRecord, refuse: refuseOn("reload", "no window") }, ["get session", "remove session", "reload"]],
    ["clear without a run", "CLEAR_DATA", { local: { selectedTeamName: "南華隊" } }, ["get session", "remove session", "clear local"]],
    ["clear of an active run", "CLEAR_DATA", { session: activeRecord, local: { selectedTeamName: "南華隊" } }, ["get session", "remove session", "clear local", "reload"]],
  ];
  for (const [name, type, hostOptions, calls] of cases) {
    const { window, host } = page(hostOptions);
    assert.deepEqual(await send(window, { type }), { ok: true }, name);
    assert.deepEqual(host.calls, calls, name);
    assert.equal("rozadoFormFiller" in host.session, false, name);
    if (type === "CLEAR_DATA") assert.deepEqual(host.local, {}, name);
  }
});

test("stop and clear fail only when the host refuses a storage call", async () => {
  const cases = [
    ["STOP_APPLICATION", refuseOn("get session", "Storage unavailable"), "Storage unavailable"],
    ["STOP_APPLICATION", refuseOn("remove session", "Storage unavailable"), "Storage unavailable"],
    ["CLEAR_DATA", refuseOn("clear local", "無法儲存隊伍資料"), "無法儲存隊伍資料"],
  ];
  for (const [type, refuse, error] of cases) {
    const { window } = page({ session: activeRecord, refuse });
    assert.deepEqual(await send(window, { type }), { ok: false, error }, `${type}: ${error}`);
  }
});

test("the listener answers only the application's own pages and the types it knows", async () => {
  const { window, host } = page();
  const handler = window.rozadoChrome.messageHandler;
  const answers = [];
  const cases = [
    [{ type: "CLEAR_DATA" }, { url: `${officialOrigin()}/apply_1.aspx` }],
    [{ type: "CLEAR_DATA" }, {}],
    [{ type: "UNKNOWN" }, { url: "desktop-extension://pages/" }],
  ];
  for (const [message, sender] of cases) {
    assert.equal(handler(message, sender, (answer) => answers.push(answer)), undefined);
  }
  await settle();
  assert.deepEqual(answers, []);
  assert.deepEqual(host.calls, []);

  assert.deepEqual(await send(window, { type: "CURRENT_TAB" }), {}, "a local page has no tab id");
});

test("the extension form loads the validation module first and drops the record of a closed tab", async () => {
  const calls = [];
  let removedListener;
  const session = { rozadoFormFiller: { active: true, tabId: 5 } };
  const chrome = {
    runtime: { getURL: (file) => `chrome-extension://id/${file}`, onMessage: { addListener() {} } },
    tabs: { onRemoved: { addListener: (listener) => (removedListener = listener) } },
    storage: {
      session: {
        get: async (key) => ({ [key]: session[key] }),
        remove: async (key) => (calls.push(`remove ${key}`), delete session[key]),
      },
    },
  };
  const realm = vm.createContext({
    chrome,
    importScripts: (...files) => calls.push(`import ${files.join(" ")}`),
  });
  vm.runInContext(assembled("scripts/background.js"), realm);
  assert.deepEqual(calls, ["import /scripts/validation.js"]);

  await removedListener(4);
  assert.deepEqual(calls, ["import /scripts/validation.js"], "another tab leaves the record");
  await removedListener(5);
  assert.deepEqual(calls, ["import /scripts/validation.js", "remove rozadoFormFiller"]);
});
