// The flow update box of the main window: which form-filling flow is in use,
// a forced check for a newer signed flow, and a rollback to the previous one.
(() => {
  'use strict';

  const invoke = (request) => globalThis.shellPageApi.invokeBridge('helper', { request });

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  }

  const box = element('details');
  const status = element('p');
  status.setAttribute('role', 'status');
  const checkButton = element('button', 'secondary', '檢查更新');
  checkButton.type = 'button';
  const rollbackButton = element('button', 'text-button', '回復上一版流程');
  rollbackButton.type = 'button';
  box.append(element('summary', '', '填表流程更新'), status, checkButton, rollbackButton);
  document.querySelector('footer').before(box);

  let busy = false;

  const statusText = (value) => `目前流程：${value.version}${value.bundled ? '（隨附版本）' : ''}\n${value.message}`;

  async function load() {
    try {
      status.textContent = statusText(await invoke({ method: 'flowStatus' }));
    } catch (error) {
      status.textContent = String(error);
    }
  }

  async function run(method) {
    if (busy) return;
    busy = true;
    checkButton.disabled = true;
    rollbackButton.disabled = true;
    status.textContent = '正在處理流程更新…';
    try {
      status.textContent = statusText(await invoke({ method }));
    } catch (error) {
      status.textContent = String(error);
    } finally {
      busy = false;
      checkButton.disabled = false;
      rollbackButton.disabled = false;
    }
  }

  checkButton.addEventListener('click', () => run('flowCheck'));
  rollbackButton.addEventListener('click', () => run('flowRollback'));
  // The host announces a finished check itself; while ours is still marked
  // busy, that notice must not replace the progress text with a stale status.
  window.addEventListener('rozado:changed', () => {
    if (!busy) load();
  });

  load();
})();
