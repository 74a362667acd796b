// A scripted stand-in for the application's host, for the few page paths
// that only a misbehaving host can lead to (a read that fails, a refusal
// without words), which the real application never shows. It answers the
// `helper` command through `shellPageApi.invokeBridge`, keeps the storage
// areas in localStorage, and fires `rozado:changed` in the page after a
// write, as the host does.
//
// Tests script it through localStorage before a page loads:
//   fake-host:state   {local, session}
//   fake-host:script  {method: [outcome, ...]}: each call takes the next
//                     outcome, the last one repeats; an outcome is {value},
//                     {error} (a plain string, as the host rejects), or
//                     {pending: true} (never settles).
//   fake-host:calls   every request received, in order (read by tests).
(() => {
  'use strict';
  const STATE = 'fake-host:state';
  const SCRIPT = 'fake-host:script';
  const CALLS = 'fake-host:calls';
  const read = (key, fallback) => JSON.parse(localStorage.getItem(key) || 'null') ?? fallback;
  const write = (key, value) => localStorage.setItem(key, JSON.stringify(value));

  const notify = () => window.dispatchEvent(new Event('rozado:changed'));
  const state = () => ({ local: {}, session: {}, ...read(STATE, {}) });
  const routes = async () => (await fetch('/fake/routes.json')).json();

  const storage = {
    get({ area, keys }) {
      const data = state()[area];
      if (keys === undefined || keys === null) return data;
      const answer = {};
      for (const key of Array.isArray(keys) ? keys : [keys]) {
        if (typeof key === 'string' && Object.hasOwn(data, key)) answer[key] = data[key];
      }
      return answer;
    },
    change(area, edit) {
      const whole = state();
      whole[area] = edit({ ...whole[area] });
      write(STATE, whole);
      notify();
      return null;
    },
  };

  const defaults = {
    get: (request) => storage.get(request),
    set: ({ area, values }) => storage.change(area, (data) => ({ ...data, ...values })),
    remove: ({ area, key }) => storage.change(area, (data) => {
      delete data[key];
      return data;
    }),
    clear: ({ area }) => storage.change(area, () => ({})),
    routesGet: routes,
    create: () => {
      notify();
      return { id: 1 };
    },
    navigate: () => null,
    close: () => null,
    reload: () => null,
    members: () => null,
    external: () => null,
    flowStatus: () => ({ version: '2026.11.12.1', bundled: true, paused: false, message: '開始填表前會自動檢查流程更新' }),
    flowCheck: () => {
      notify();
      return { version: '2026.11.12.1', bundled: true, paused: false, message: '目前已是最新流程' };
    },
    flowRollback: () => {
      notify();
      return { version: '2026.11.12.1', bundled: true, paused: true, message: '已回復上一版流程；自動更新已暫停' };
    },
    catalogStatus: () => ({ sequence: 0, bundled: true, message: '使用已儲存的行程清單' }),
    catalogCheck: () => {
      notify();
      return { sequence: 0, bundled: true, message: '行程清單已是最新版' };
    },
    appCheck: () => ({ available: false, currentVersion: '0.3.0-beta.5' }),
    appInstall: () => new Promise(() => {}),
  };

  function nextOutcome(method) {
    const script = read(SCRIPT, {});
    const queue = script[method];
    if (!Array.isArray(queue) || queue.length === 0) return null;
    const outcome = queue.length > 1 ? queue.shift() : queue[0];
    write(SCRIPT, script);
    return outcome;
  }

  async function helper(request) {
    write(CALLS, [...read(CALLS, []), request]);
    const outcome = nextOutcome(request.method);
    if (outcome && outcome.pending) return new Promise(() => {});
    if (outcome && 'error' in outcome) throw outcome.error;
    if (outcome && 'value' in outcome) return outcome.value;
    const answer = defaults[request.method];
    if (!answer) throw 'Unknown operation';
    return answer(request);
  }

  globalThis.shellPageApi = {
    invokeBridge(command, args) {
      if (command !== 'helper') return Promise.reject('Unknown command');
      return helper(JSON.parse(JSON.stringify(args.request)));
    },
  };
})();
