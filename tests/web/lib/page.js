// Shared set-up of the page tests: the scripts as the test build assembled
// them, pages in jsdom with a scripted stand-in for the shell's invokeBridge,
// and a fixed clock.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { JSDOM, VirtualConsole } = require("jsdom");

const root = path.resolve(__dirname, "../../..");
const buildDir = path.join(root, "build/test");
const outDir = path.join(buildDir, "web/out");

function source(relative) {
  return fs.readFileSync(path.join(root, relative), "utf8");
}

function assembled(relative) {
  const file = path.join(outDir, relative);
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing: run cmake --preset test && cmake --build --preset test first`);
  }
  return fs.readFileSync(file, "utf8");
}

// The settings the test build wrote into the scripts, read from its cache so
// the tests follow the preset instead of repeating it.
function buildSetting(name) {
  const cache = fs.readFileSync(path.join(buildDir, "CMakeCache.txt"), "utf8");
  const line = cache.split("\n").find((entry) => entry.startsWith(`${name}:`));
  if (!line) throw new Error(`${name} is not in the test build's cache`);
  return line.slice(line.indexOf("=") + 1);
}

const officialOrigin = () => `https://${buildSetting("QV_OFFICIAL_HOST")}`;
const localPage = () => `${buildSetting("QV_LOCAL_SCHEME")}://localhost/pages/popup.html`;

// Replaces the realm's Date so that `new Date()` and `Date.now()` give one instant.
function fixClock(evaluate, instant) {
  evaluate(`(() => {
    const RealDate = Date;
    const now = RealDate.parse(${JSON.stringify(instant)});
    globalThis.Date = class extends RealDate {
      constructor(...args) { if (args.length === 0) super(now); else super(...args); }
      static now() { return now; }
    };
  })();`);
}

// Page objects come from another realm; comparing their JSON form keeps
// deepStrictEqual from tripping over the foreign prototypes.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// A stand-in for the host behind `helper`: two storage areas and the tab
// methods, answering as the host does, with refusals and holds scripted per call.
function fakeHost({ session = {}, local = {}, routes = [], refuse = () => undefined } = {}) {
  const host = {
    session: plain(session),
    local: plain(local),
    routes,
    refuse,
    requests: [],
    holds: new Map(),
    // Each call, in order, as "method" or "method area".
    get calls() {
      return host.requests.map((request) => (request.area ? `${request.method} ${request.area}` : request.method));
    },
    // The next call of this method waits until the returned function is called.
    hold(method) {
      let release;
      const gate = new Promise((resolve) => (release = resolve));
      host.holds.set(method, gate);
      return release;
    },
    invokeBridge(command, args) {
      const request = JSON.parse(JSON.stringify(args.request));
      host.requests.push(request);
      if (command !== "helper") return Promise.reject(`unexpected command ${command}`);
      const gate = host.holds.get(request.method);
      host.holds.delete(request.method);
      return Promise.resolve(gate).then(() => {
        const refusal = host.refuse(request);
        if (refusal !== undefined) throw refusal;
        return plain(answer(request));
      });
    },
  };
  function answer(request) {
    const area = request.area === "local" ? host.local : host.session;
    switch (request.method) {
      case "get": {
        if (request.keys === undefined || request.keys === null) return area;
        const keys = Array.isArray(request.keys) ? request.keys : [request.keys];
        const found = {};
        for (const key of keys) if (typeof key === "string" && key in area) found[key] = area[key];
        return found;
      }
      case "set":
        Object.assign(area, request.values);
        return null;
      case "remove":
        delete area[request.key];
        return null;
      case "clear":
        for (const key of Object.keys(area)) delete area[key];
        return null;
      case "create":
      case "currentTab":
        return { id: 1 };
      case "routesGet":
        return host.routes;
      case "navigate":
      case "close":
      case "reload":
      case "members":
      case "external":
        return null;
      default:
        throw "Unknown operation";
    }
  }
  return host;
}

// A page at `url` in jsdom with the shell's page API backed by `host`, and the
// given scripts run in order. `now` fixes the page's clock first.
function openPage({ url = localPage(), html = "", host = fakeHost(), scripts = ["bridge.js"], now } = {}) {
  const virtualConsole = new VirtualConsole(); // jsdom's "not implemented: navigation" notes
  const dom = new JSDOM(`<!doctype html><html><head></head><body>${html}</body></html>`, {
    url,
    runScripts: "outside-only",
    virtualConsole,
  });
  const { window } = dom;
  if (now) fixClock((code) => window.eval(code), now);
  window.shellPageApi = { invokeBridge: (command, args) => host.invokeBridge(command, args) };
  for (const script of scripts) window.eval(assembled(script));
  return { window, host };
}

// A bare script realm with a hand-made window and location, for frames and
// origins jsdom cannot give (an iframe that shares the official origin).
function runInRealm(script, { origin, protocol, top = "self" }) {
  const sandbox = { location: { origin, protocol }, document: { addEventListener() {} } };
  sandbox.window = sandbox;
  sandbox.top = top === "self" ? sandbox : {};
  sandbox.shellPageApi = { invokeBridge: () => Promise.resolve(null) };
  vm.createContext(sandbox);
  vm.runInContext(script, sandbox);
  return sandbox;
}

// Lets every pending promise chain of a page run to its end.
const settle = () => new Promise((resolve) => setImmediate(resolve));

module.exports = {
  source,
  assembled,
  buildSetting,
  officialOrigin,
  localPage,
  fixClock,
  plain,
  fakeHost,
  openPage,
  runInRealm,
  settle,
};
