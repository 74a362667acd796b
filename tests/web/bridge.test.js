"use strict";
// The extension-API shim as the test build assembled it: the requests it sends
// to `helper`, what it answers without the host, the official window's form,
// the guards, and the link clicks of the local pages.
const test = require("node:test");
const assert = require("node:assert/strict");
const {
  source,
  assembled,
  officialOrigin,
  localPage,
  plain,
  fakeHost,
  openPage,
  runInRealm,
  settle,
} = require("./lib/page.js");

const ROUTES = JSON.parse(source("web/data/routes.json"));

test("each shim member sends its one helper request, with undefined members left out", async () => {
  const { window, host } = openPage({ host: fakeHost({ routes: ROUTES }) });
  const shim = window.rozadoChrome;
  const cases = [
    [() => shim.storage.local.get(), '{"method":"get","area":"local"}'],
    [() => shim.storage.session.get("rozadoFormFiller"), '{"method":"get","area":"session","keys":"rozadoFormFiller"}'],
    [() => shim.storage.local.get(["a", "b"]), '{"method":"get","area":"local","keys":["a","b"]}'],
    [() => shim.storage.local.set({ a: 1, b: undefined }), '{"method":"set","area":"local","values":{"a":1}}'],
    [() => shim.storage.session.set(), '{"method":"set","area":"session"}'],
    [() => shim.storage.session.remove("rozadoFormFiller"), '{"method":"remove","area":"session","key":"rozadoFormFiller"}'],
    [() => shim.storage.local.remove(), '{"method":"remove","area":"local"}'],
    [() => shim.storage.local.clear(), '{"method":"clear","area":"local"}'],
    [() => shim.runtime.getRoutes(), '{"method":"routesGet"}'],
    [() => shim.tabs.create({ url: "about:blank", active: true }), '{"method":"create"}'],
    [() => shim.tabs.update(7, { url: `${officialOrigin()}/apply_1.aspx` }), `{"method":"navigate","url":"${officialOrigin()}/apply_1.aspx"}`],
    [() => shim.tabs.update(1), '{"method":"navigate"}'],
    [() => shim.tabs.remove(1), '{"method":"close"}'],
    [() => shim.tabs.reload(1), '{"method":"reload"}'],
  ];
  const sent = [];
  window.shellPageApi.invokeBridge = (command, args) => {
    sent.push({ command, keys: Object.keys(args), request: JSON.stringify(args.request) });
    return host.invokeBridge(command, args);
  };
  for (const [call, expected] of cases) {
    sent.length = 0;
    await call();
    assert.equal(sent.length, 1);
    assert.equal(sent[0].command, "helper");
    assert.deepEqual(sent[0].keys, ["request"]);
    assert.equal(sent[0].request, expected);
  }
});

test("the shim passes the host's answers through, and its refusals as the plain string", async () => {
  const { window, host } = openPage({ host: fakeHost({ session: { rozadoFormFiller: { stage: "route" } }, routes: ROUTES }) });
  const shim = window.rozadoChrome;
  assert.deepEqual(plain(await shim.storage.session.get("rozadoFormFiller")), { rozadoFormFiller: { stage: "route" } });
  assert.deepEqual(plain(await shim.tabs.create()), { id: 1 });
  assert.deepEqual(plain(await shim.runtime.getRoutes()), ROUTES);

  host.refuse = () => "隊伍資料過大";
  const calls = [
    () => shim.storage.local.set({ a: 1 }),
    () => shim.storage.session.get(),
    () => shim.runtime.getRoutes(),
    () => shim.tabs.update(1, { url: "x" }),
  ];
  for (const call of calls) {
    const rejection = await call().then(() => assert.fail("resolved"), (error) => error);
    assert.equal(rejection, "隊伍資料過大");
  }
});

test("members that need no host answer at once and send nothing", async () => {
  const { window, host } = openPage();
  const shim = window.rozadoChrome;
  host.requests.length = 0;
  assert.equal(await shim.storage.local.setAccessLevel({ accessLevel: "TRUSTED_CONTEXTS" }), undefined);
  assert.equal(await shim.storage.session.setAccessLevel(), undefined);
  assert.equal(shim.runtime.getURL(""), "desktop-extension://");
  assert.equal(shim.runtime.getURL("data/routes.json"), "desktop-extension://data/routes.json");
  assert.equal(shim.tabs.onRemoved.addListener(() => {}), undefined);
  assert.equal(shim.autoAgree, true);
  assert.equal(window.rozadoDesktop, true);
  assert.equal(window.chrome, undefined, "a local page gets no global chrome");
  assert.deepEqual(host.calls, []);
});

test("invokeBridge is looked up at each call, and a missing page API throws at the call", async () => {
  const { window } = openPage();
  const shim = window.rozadoChrome;
  const seen = [];
  window.shellPageApi = { invokeBridge: () => (seen.push("first"), Promise.resolve(null)) };
  await shim.storage.local.clear();
  window.shellPageApi.invokeBridge = () => (seen.push("second"), Promise.resolve(null));
  await shim.storage.local.clear();
  assert.deepEqual(seen, ["first", "second"]);
  delete window.shellPageApi;
  assert.throws(() => shim.storage.local.clear(), window.TypeError);
});

test("storage.onChanged hears the host's change event and passes the event on", () => {
  const { window } = openPage();
  const heard = [];
  window.rozadoChrome.storage.onChanged.addListener((...args) => heard.push(args));
  window.dispatchEvent(new window.Event("rozado:changed"));
  window.dispatchEvent(new window.Event("changed"));
  assert.equal(heard.length, 1);
  assert.equal(heard[0].length, 1);
  assert.equal(heard[0][0].type, "rozado:changed");
});

test("a local sendMessage calls the one stored listener with the message itself", async () => {
  const { window, host } = openPage();
  const shim = window.rozadoChrome;
  assert.equal(typeof shim.messageHandler, "function", "the page's own controller listens");
  const received = [];
  shim.runtime.onMessage.addListener(() => assert.fail("replaced listener called"));
  shim.runtime.onMessage.addListener((message, sender, sendResponse) => {
    received.push({ message, sender: plain(sender) });
    sendResponse({ answered: message.type });
  });
  const message = { type: "ANY" };
  assert.deepEqual(plain(await shim.runtime.sendMessage(message)), { answered: "ANY" });
  assert.equal(received[0].message, message, "the same object, not a copy");
  assert.deepEqual(received[0].sender, { url: "desktop-extension://pages/" });
  assert.deepEqual(host.calls, []);
});

test("in the official window the shim is also chrome, asks only for its tab and knows the routes", async () => {
  const { window, host } = openPage({ url: `${officialOrigin()}/apply_1.aspx` });
  const shim = window.rozadoChrome;
  assert.equal(window.chrome, shim);
  assert.equal(window.rozadoDesktop, true);
  assert.equal(shim.messageHandler, undefined, "no controller runs there");
  assert.deepEqual(plain(await shim.runtime.sendMessage({ type: "CURRENT_TAB" })), { id: 1 });
  assert.deepEqual(plain(await shim.runtime.sendMessage("anything")), { id: 1 });
  assert.deepEqual(host.requests.map((request) => JSON.stringify(request)), ['{"method":"currentTab"}', '{"method":"currentTab"}']);

  host.requests.length = 0;
  assert.deepEqual(plain(await shim.runtime.getRoutes()), ROUTES);
  assert.deepEqual(host.calls, [], "the routes come from the shim's own text");
});

test("the shim installs only in the top frame, and only on the official origin or a local-page scheme", () => {
  const official = new URL(officialOrigin());
  const installs = [
    [localPage(), "local"],
    ["http://velstane.localhost/pages/members.html", "local"],
    ["https://other.localhost/page", "local"],
    [`${officialOrigin()}/apply_1.aspx`, "official"],
    [`${officialOrigin()}:443/apply_2.aspx`, "official"],
    [`https://${official.hostname}:8443/apply_1.aspx`, "local"],
    ["data:text/html,page", "nothing"],
    ["file:///tmp/page.html", "nothing"],
    ["about:blank", "nothing"],
  ];
  for (const [url, expected] of installs) {
    const { window } = openPage({ url });
    const got = !window.rozadoChrome ? "nothing" : window.chrome === window.rozadoChrome ? "official" : "local";
    assert.equal(got, expected, url);
    assert.equal(typeof window.RozadoValidation, "object", `${url}: the validation module always runs`);
  }

  // A frame that shares the official origin: jsdom gives frames no origin, so a bare realm plays one.
  const frame = runInRealm(assembled("bridge.js"), { origin: officialOrigin(), protocol: "https:", top: "other" });
  assert.equal(typeof frame.RozadoValidation, "object");
  assert.equal(frame.rozadoChrome, undefined);
  assert.equal(frame.chrome, undefined);
});

test("the official texts are bridge.js inside the origin guard, as the init script composes them", () => {
  const bridge = assembled("bridge.js");
  const officialBridge = assembled("official-bridge.js");
  const background = assembled("scripts/background.js");
  const origin = officialOrigin();

  assert.ok(bridge.startsWith(source("web/scripts/validation.js")), "bridge.js opens with the validation module");
  assert.ok(bridge.includes(background), "the local controller is the background text");
  assert.equal(background, `importScripts('/scripts/validation.js');\n${source("web/scripts/workflow-controller.js").replace("@OFFICIAL_ORIGIN@", origin)}`);
  assert.equal(officialBridge, `if (window.top === window && location.origin === '${origin}') {\n${bridge}\n}`);
  assert.equal(assembled("official.js"), `${officialBridge.slice(0, -1)}${assembled("engine.js")}\n}`);
  assert.doesNotMatch(bridge + background, /@[A-Z_]+@/, "no marker is left unfilled");
});

test("the composed init script installs the shim and then runs the flow, on the official origin only", () => {
  const origin = officialOrigin();
  const flow = "globalThis.flowSaw = typeof chrome + ' ' + chrome.autoAgree;";
  const initScript = `if(window.top===window && location.origin==='${origin}'){\n${assembled("official-bridge.js")}\n${flow}\n}`;

  const top = runInRealm(initScript, { origin, protocol: "https:" });
  assert.equal(top.flowSaw, "object true");

  const cases = [
    ["a frame on the official origin", { origin, protocol: "https:", top: "other" }],
    ["another port", { origin: `${origin}:8443`, protocol: "https:" }],
    ["plain http", { origin: origin.replace("https:", "http:"), protocol: "http:" }],
    ["a local page", { origin: "null", protocol: "velstane:" }],
  ];
  for (const [name, realm] of cases) {
    const page = runInRealm(initScript, realm);
    assert.equal(page.flowSaw, undefined, name);
    assert.equal(page.RozadoValidation, undefined, name);
    assert.equal(page.rozadoChrome, undefined, name);
  }
});

test("link clicks in a local page open the team editor or the system browser", async () => {
  const html = `
    <p id="status"></p>
    <a id="members" href="members.html">隊伍</a>
    <a id="membersElsewhere" href="https://other.localhost/x/members.html">隊伍</a>
    <a id="product" href="HTTPS://Quorvel.Example/velstane?from=app#top" target="_blank"><span id="inside">產品</span></a>
    <a id="page" href="popup.html#routes">行程</a>
    <a id="plain" href="http://velstane.localhost/pages/other.html">其他</a>
    <a id="noAddress">無連結</a>
    <button id="button">按鈕</button>`;
  const cases = [
    ["members", '{"method":"members"}'],
    ["membersElsewhere", '{"method":"members"}'],
    ["inside", '{"method":"external","url":"https://quorvel.example/velstane?from=app#top"}'],
    ["page", null],
    ["plain", null],
    ["noAddress", null],
    ["button", null],
  ];
  for (const [id, expected] of cases) {
    const { window, host } = openPage({ html });
    const element = window.document.getElementById(id);
    const proceeded = element.dispatchEvent(new window.MouseEvent("click", { bubbles: true, cancelable: true }));
    await settle();
    assert.deepEqual(host.requests.map((request) => JSON.stringify(request)), expected ? [expected] : [], id);
    assert.equal(proceeded, expected === null, `${id}: default action kept only without a host call`);
  }
});

test("a refused link writes the host's message into the status line, if there is one", async () => {
  const refuse = (request) => (request.method === "external" ? "External URL is not allowed" : undefined);
  const withStatus = openPage({ html: '<p id="status">就緒</p><a href="https://other.localhost/">x</a>', host: fakeHost({ refuse }) });
  withStatus.window.document.querySelector("a").click();
  await settle();
  assert.equal(withStatus.window.document.getElementById("status").textContent, "External URL is not allowed");

  const withoutStatus = openPage({ html: '<a href="https://other.localhost/">x</a>', host: fakeHost({ refuse }) });
  withoutStatus.window.document.querySelector("a").click();
  await settle();
  assert.deepEqual(withoutStatus.host.calls, ["external"]);
});

test("the official window handles no link clicks", async () => {
  const { window, host } = openPage({ url: `${officialOrigin()}/apply_1.aspx`, html: '<a href="members.html">x</a>' });
  window.document.querySelector("a").click();
  await settle();
  assert.deepEqual(host.calls, []);
});
