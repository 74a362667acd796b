// The workflow controller: starts a run, stops it and clears the stored data,
// on START_APPLICATION, STOP_APPLICATION and CLEAR_DATA from the application's
// own pages. It is written against the extension API; in the desktop the
// bridge runs this same text with `chrome`, `fetch`, `crypto` and
// `importScripts` bound to the shim's stand-ins.
const SESSION_KEY = "rozadoFormFiller";
// The build writes the official origin in; it is one setting for every place that needs it.
const START_URL = "@OFFICIAL_ORIGIN@/apply_1.aspx";

// Guards this instance only; two pages starting at once are kept apart by the
// host's run reservation.
let starting = false;

// Host refusals arrive as plain strings; our own failures are Error objects.
function failureText(error) {
  if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}

async function readRecord() {
  const stored = await chrome.storage.session.get(SESSION_KEY);
  return stored ? stored[SESSION_KEY] : undefined;
}

async function startApplication(message) {
  if (starting) throw new Error("正在啟動，請稍候");
  starting = true;
  try {
    const record = await readRecord();
    if (record && record.active) throw new Error("已有填表流程進行中，請先停止");

    const teamName = typeof message.teamName === "string" ? message.teamName.trim() : "";
    if (!teamName) throw new Error("請輸入隊伍名稱");
    const startDate = message.startDate;
    if (!RozadoValidation.date(startDate) || startDate < RozadoValidation.today()) {
      throw new Error("請選擇今天之後的有效入園日期");
    }
    const team = RozadoValidation.members(message.memberData);

    const response = await fetch(chrome.runtime.getURL("data/routes.json"));
    const routes = await response.json();
    const route =
      typeof message.routeId === "string" && Array.isArray(routes)
        ? routes.find((template) => template && template.id === message.routeId)
        : undefined;
    if (!route) throw new Error("請選擇有效的行程範本");
    const routeData = { ...route };
    delete routeData.id;
    delete routeData.label;

    if (chrome.storage.local.setAccessLevel) {
      await chrome.storage.local.setAccessLevel({ accessLevel: "TRUSTED_CONTEXTS" });
    }
    await chrome.storage.session.setAccessLevel({ accessLevel: "TRUSTED_AND_UNTRUSTED_CONTEXTS" });

    // From here on the host holds a reservation for this run: any failure must
    // free it (the record removal does) and close a window that may have opened.
    const tab = await chrome.tabs.create({ url: "about:blank", active: true });
    try {
      const application = RozadoValidation.application({
        ...routeData,
        teamName,
        startDate,
        watcher: team.watcher,
        members: team.members,
      });
      await chrome.storage.session.set({
        [SESSION_KEY]: {
          active: true,
          tabId: tab.id,
          stage: "route",
          runId: crypto.randomUUID(),
          error: null,
          application,
        },
      });
      await chrome.tabs.update(tab.id, { url: START_URL });
    } catch (error) {
      await chrome.storage.session.remove(SESSION_KEY);
      try {
        await chrome.tabs.remove(tab.id);
      } catch {
        // The window may never have opened; the record is gone either way.
      }
      throw error;
    }
    return { ok: true };
  } finally {
    starting = false;
  }
}

async function stop(clear = false) {
  const record = await readRecord();
  // Removing the key even without a record also ends a reservation whose
  // flow check is still running.
  await chrome.storage.session.remove(SESSION_KEY);
  if (clear) await chrome.storage.local.clear();
  if (record && record.active && record.tabId !== undefined && record.tabId !== null) {
    try {
      // The reloaded page finds no record, so the flow stays idle there.
      await chrome.tabs.reload(record.tabId);
    } catch {
      // A stop succeeds without a window to reload.
    }
  }
  return { ok: true };
}

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  const type = message ? message.type : undefined;
  if (type === "CURRENT_TAB") {
    sendResponse({ id: sender && sender.tab ? sender.tab.id : undefined });
    return undefined;
  }
  // Only the application's own pages may start runs or erase the stored data.
  const local = chrome.runtime.getURL("");
  if (!sender || typeof sender.url !== "string" || !sender.url.startsWith(local)) return undefined;
  let action;
  if (type === "START_APPLICATION") action = () => startApplication(message);
  else if (type === "STOP_APPLICATION") action = () => stop();
  else if (type === "CLEAR_DATA") action = () => stop(true);
  else return undefined;
  action().then(sendResponse, (error) => sendResponse({ ok: false, error: failureText(error) }));
  return true;
});

chrome.tabs.onRemoved.addListener(async (tabId) => {
  const record = await readRecord();
  if (record && record.tabId === tabId) await chrome.storage.session.remove(SESSION_KEY);
});
