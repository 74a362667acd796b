// Used only while the build has no extension-API shim yet: just enough of
// `rozadoChrome`, the link handling and the run controller for the pages to be
// looked at. As soon as the real bridge is built, the preview serves that one.
(() => {
  'use strict';
  const invoke = (request) => globalThis.shellPageApi.invokeBridge('helper', { request });
  const area = (name) => ({
    get: (keys) => invoke(keys === undefined ? { method: 'get', area: name } : { method: 'get', area: name, keys }),
    set: (values) => invoke({ method: 'set', area: name, values }),
    remove: (key) => invoke({ method: 'remove', area: name, key }),
    clear: () => invoke({ method: 'clear', area: name }),
    setAccessLevel: async () => {},
  });
  const chrome = {
    storage: {
      local: area('local'),
      session: area('session'),
      onChanged: { addListener: (callback) => window.addEventListener('rozado:changed', callback) },
    },
    runtime: {
      getRoutes: () => invoke({ method: 'routesGet' }),
      sendMessage: (message) => new Promise((resolve) => controller(message).then(resolve)),
    },
  };
  globalThis.rozadoChrome = chrome;
  globalThis.rozadoDesktop = true;

  document.addEventListener('click', (event) => {
    const link = event.target.closest && event.target.closest('a');
    if (!link || !link.href) return;
    const url = new URL(link.href);
    let request = null;
    if (url.pathname.endsWith('/members.html')) request = { method: 'members' };
    else if (url.protocol === 'https:') request = { method: 'external', url: url.href };
    if (!request) return;
    event.preventDefault();
    invoke(request).catch((error) => {
      const status = document.getElementById('status');
      if (status) status.textContent = String(error);
    });
  });

  async function stop(clear) {
    const record = (await chrome.storage.session.get('rozadoFormFiller')).rozadoFormFiller;
    await chrome.storage.session.remove('rozadoFormFiller');
    if (clear) await chrome.storage.local.clear();
    if (record && record.active && record.tabId) await invoke({ method: 'reload' }).catch(() => {});
    return { ok: true };
  }

  async function start(message) {
    if (!message.teamName || !message.teamName.trim()) throw new Error('請輸入隊伍名稱');
    if (!RozadoValidation.date(message.startDate) || message.startDate < RozadoValidation.today()) {
      throw new Error('請選擇今天之後的有效入園日期');
    }
    const team = RozadoValidation.members(message.memberData);
    const routes = await chrome.runtime.getRoutes();
    const route = routes.find((r) => r.id === message.routeId);
    if (!route) throw new Error('請選擇有效的行程範本');
    const tab = await invoke({ method: 'create' });
    const { id, label, notice, ...routeData } = route;
    await chrome.storage.session.set({
      rozadoFormFiller: {
        active: true, tabId: tab.id, stage: 'route', runId: crypto.randomUUID(), error: null,
        application: { ...routeData, teamName: message.teamName.trim(), startDate: message.startDate, ...team },
      },
    });
    await invoke({ method: 'navigate', url: 'https://localhost/apply_1.aspx' });
    return { ok: true };
  }

  async function controller(message) {
    try {
      if (message.type === 'START_APPLICATION') return await start(message);
      if (message.type === 'STOP_APPLICATION') return await stop(false);
      if (message.type === 'CLEAR_DATA') return await stop(true);
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
    return new Promise(() => {});
  }
})();
