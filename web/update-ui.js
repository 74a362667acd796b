// The updates box of the main window: the route list and the application
// itself. Every load of the main page updates the route list and checks for
// an application update without being asked.
(() => {
  'use strict';

  const invoke = (request) => globalThis.shellPageApi.invokeBridge('helper', { request });

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  }

  function button(text) {
    const node = element('button', 'secondary', text);
    node.type = 'button';
    return node;
  }

  function statusParagraph() {
    const node = element('p');
    node.setAttribute('role', 'status');
    return node;
  }

  const box = element('details');
  const catalogStatus = statusParagraph();
  const catalogButton = button('更新行程清單');
  const appStatus = statusParagraph();
  const checkButton = button('檢查 App 更新');
  const installButton = button('');
  installButton.hidden = true;
  box.append(element('summary', '', 'App 與行程更新'), catalogStatus, catalogButton, appStatus, checkButton,
    installButton);
  document.querySelector('footer').before(box);

  let version = null;
  let busy = false;

  async function catalog() {
    catalogButton.disabled = true;
    catalogStatus.textContent = '正在更新行程清單…';
    try {
      catalogStatus.textContent = (await invoke({ method: 'catalogCheck' })).message;
    } catch (error) {
      catalogStatus.textContent = String(error);
    } finally {
      catalogButton.disabled = false;
    }
  }

  // What an application check answered: the offered version and its button,
  // or the running version alone.
  function showAppStatus(result) {
    version = result.available ? result.version ?? null : null;
    installButton.hidden = !version;
    installButton.textContent = version ? `下載並安裝 ${version}` : '';
    appStatus.textContent = version
      ? `目前 ${result.currentVersion}，新版 ${version}\n${result.notes || ''}`
      : `目前 ${result.currentVersion}，已是最新版本`;
  }

  async function appCheck() {
    if (busy) return;
    checkButton.disabled = true;
    appStatus.textContent = '正在檢查 App 更新…';
    try {
      showAppStatus(await invoke({ method: 'appCheck' }));
    } catch (error) {
      // A failed check keeps what the last good one offered.
      appStatus.textContent = String(error);
    } finally {
      checkButton.disabled = false;
    }
  }

  async function install() {
    if (busy || !version) return;
    const offered = version;
    if (!window.confirm(`下載並安裝 ${offered}？完成後 App 會重新啟動。請先儲存隊伍資料、停止填表並關閉官方視窗。`)) return;
    busy = true;
    const startButton = document.getElementById('start');
    for (const control of [checkButton, installButton, catalogButton, startButton]) {
      if (control) control.disabled = true;
    }
    appStatus.textContent = '正在下載、驗證並安裝更新…';
    try {
      // A successful install restarts the application and never answers. An
      // answer means the feed no longer offers the update: show it as a
      // check's answer, so the withdrawn version is no longer offered.
      showAppStatus(await invoke({ method: 'appInstall', version: offered }));
    } catch (error) {
      appStatus.textContent = String(error);
    }
    busy = false;
    checkButton.disabled = false;
    installButton.disabled = false;
    catalogButton.disabled = false;
    // The main page decides again whether its start button may be enabled.
    window.dispatchEvent(new Event('rozado:changed'));
  }

  catalogButton.addEventListener('click', catalog);
  checkButton.addEventListener('click', appCheck);
  installButton.addEventListener('click', install);

  invoke({ method: 'catalogStatus' }).then((value) => {
    catalogStatus.textContent = value.message;
  }, () => {});
  catalog();
  appCheck();
})();
