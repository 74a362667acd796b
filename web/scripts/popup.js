// The main window: pick a route template, name the team, choose the day, and
// start, stop or clear a run. Everything shown is read again from the host on
// every `rozado:changed`, so this page holds no state beyond the current view.
(() => {
  'use strict';

  const helperChrome = globalThis.rozadoChrome;
  const DEFAULT_ROUTE_ID = 'vadoro-main-two-days';
  const LOCAL_KEYS = ['selectedTeamName', 'selectedStartDate', 'selectedMemberData', 'selectedRouteId'];
  const SESSION_KEY = 'rozadoFormFiller';
  // Digit runs compare as numbers, so "第2段" sorts before "第10段".
  const nameCollator = new Intl.Collator('zh-Hant', { numeric: true });

  const byId = (id) => document.getElementById(id);
  const search = byId('route-search');
  const daysFilter = byId('route-days');
  const sortOrder = byId('route-sort');
  const routeSelect = byId('route-id');
  const routeCount = byId('route-count');
  const itinerary = byId('itinerary');
  const teamName = byId('team-name');
  const startDate = byId('start-date');
  const memberStatus = byId('member-status');
  const startButton = byId('start');
  const stopButton = byId('stop');
  const statusLine = byId('status');
  const clearButton = byId('clear');

  let routes = [];
  let selectedRouteId = '';
  let memberData = null;
  let active = false;
  let formLoaded = false;

  // Host refusals arrive as plain strings, page faults as Error objects.
  function failureText(error) {
    if (error instanceof Error) return error.message;
    return String(error);
  }

  function showStatus(text) {
    statusLine.textContent = text;
  }

  function findRoute(id) {
    return routes.find((route) => route.id === id);
  }

  function searchTextOf(route) {
    const spots = route.plan.flatMap((day) => day.spots);
    return [route.label, route.org, route.route, ...spots].join(' ').toLocaleLowerCase();
  }

  function compareNames(a, b) {
    return nameCollator.compare(a.label, b.label);
  }

  function sortRoutes(list, order) {
    if (order === 'name') return list.sort(compareNames);
    if (order === 'days-desc') return list.sort((a, b) => b.numOfDays - a.numOfDays || compareNames(a, b));
    return list.sort((a, b) => a.numOfDays - b.numOfDays || compareNames(a, b));
  }

  function renderRouteOptions() {
    const query = search.value.trim().toLocaleLowerCase();
    const days = daysFilter.value;
    const visible = routes.filter((route) =>
      (days === '' || Number(days) === route.numOfDays) && searchTextOf(route).includes(query));
    sortRoutes(visible, sortOrder.value);

    routeSelect.replaceChildren(...visible.map((route) => new Option(route.label, route.id)));
    // The remembered choice is kept even while a filter hides it, so it comes
    // back as soon as the filter lets it through again.
    if (visible.some((route) => route.id === selectedRouteId)) routeSelect.value = selectedRouteId;
    else routeSelect.value = visible.length ? visible[0].id : '';
    if (!visible.length) routeSelect.append(new Option('沒有符合條件的行程', ''));

    routeCount.textContent = `顯示 ${visible.length} / ${routes.length} 個行程`;
    renderItinerary();
    update();
  }

  function renderItinerary() {
    itinerary.replaceChildren();
    const route = findRoute(routeSelect.value);
    if (!route) return;
    const office = document.createElement('div');
    office.textContent = route.org;
    itinerary.append(office);
    if (route.notice) {
      const notice = document.createElement('p');
      notice.className = 'hint';
      notice.textContent = route.notice;
      itinerary.append(notice);
    }
    route.plan.forEach((day, index) => {
      const line = document.createElement('div');
      line.textContent = `第 ${index + 1} 天：${day.spots.join(' → ')}`;
      itinerary.append(line);
    });
  }

  function update() {
    startButton.disabled = active || memberData === null || !teamName.value.trim() || !startDate.value ||
      !findRoute(routeSelect.value);
    routeSelect.disabled = active || !routeSelect.value;
    const noRoutes = routes.length === 0;
    for (const control of [search, daysFilter, sortOrder]) control.disabled = active || noRoutes;
    stopButton.hidden = !active;
  }

  function rebuildDayOptions() {
    const chosen = daysFilter.value;
    const dayCounts = [...new Set(routes.map((route) => route.numOfDays))].sort((a, b) => a - b);
    daysFilter.replaceChildren(new Option('全部天數', ''),
      ...dayCounts.map((days) => new Option(`${days} 天`, String(days))));
    daysFilter.value = chosen;
    if (daysFilter.value !== chosen) daysFilter.value = '';
  }

  function runStatusText(record) {
    if (!record || typeof record !== 'object') return '';
    if (record.error) {
      return `填表已停止：${record.error.stageLabel}\n${record.error.reason}\n可在官方頁面繼續手動填寫。`;
    }
    if (record.stage === 'done') return '草稿資料已填妥，尚未儲存。請在官方頁面核對、完成 reCAPTCHA 並儲存草稿。';
    if (record.active === true) return '填表進行中；若停在注意事項，請閱讀並手動同意。';
    return '';
  }

  // Loads overlap: every `rozado:changed` starts one, and a start, stop or
  // clear makes several writes in a row. Only the latest load may change the
  // view, so an older one that read the data before a clear cannot put the
  // cleared team name back. And a message the page set itself (a refused
  // start, a stop, a clear) is replaced only by a load started after it.
  let loadCount = 0;
  let ownMessageAt = 0;

  function showOwnMessage(text) {
    ownMessageAt = loadCount;
    showStatus(text);
  }

  async function load() {
    const seq = ++loadCount;
    const superseded = () => seq !== loadCount;
    try {
      const saved = await helperChrome.storage.local.get(LOCAL_KEYS);
      if (superseded()) return;
      const list = await helperChrome.runtime.getRoutes();
      if (superseded()) return;
      if (!Array.isArray(list)) throw new Error('行程清單格式錯誤');
      routes = list;
      if (!selectedRouteId) {
        selectedRouteId = typeof saved.selectedRouteId === 'string' && saved.selectedRouteId
          ? saved.selectedRouteId : DEFAULT_ROUTE_ID;
      }
      rebuildDayOptions();
      renderRouteOptions();
      // Only the first load fills the inputs: later loads (any storage write,
      // a save in the team editor) must not overwrite what the user is typing.
      if (!formLoaded) {
        // A value of another type (a hand-edited team.json) is nothing saved,
        // not its text: "[object Object]" would become the team's name.
        teamName.value = typeof saved.selectedTeamName === 'string' ? saved.selectedTeamName : '';
        startDate.value = typeof saved.selectedStartDate === 'string' ? saved.selectedStartDate : '';
        formLoaded = true;
      }
      startDate.min = RozadoValidation.today();
      try {
        memberData = RozadoValidation.members(saved.selectedMemberData);
      } catch {
        memberData = null;
      }
      memberStatus.textContent = memberData
        ? `已準備 ${memberData.members.length} 位成員（含領隊）與 1 位留守人`
        : '尚未完成隊員資料';
      const session = await helperChrome.storage.session.get(SESSION_KEY);
      if (superseded()) return;
      const record = session ? session[SESSION_KEY] : undefined;
      active = Boolean(record) && record.active === true;
      if (seq > ownMessageAt) showStatus(runStatusText(record));
      update();
    } catch (error) {
      if (!superseded() && seq > ownMessageAt) showStatus(failureText(error));
    }
  }

  async function startRun() {
    startButton.disabled = true;
    try {
      await helperChrome.storage.local.set({
        selectedTeamName: teamName.value.trim(),
        selectedStartDate: startDate.value,
        selectedRouteId: routeSelect.value,
      });
      const answer = await helperChrome.runtime.sendMessage({
        type: 'START_APPLICATION',
        routeId: routeSelect.value,
        teamName: teamName.value,
        startDate: startDate.value,
        memberData,
      });
      if (!answer || answer.ok !== true) throw (answer && answer.error) || '無法開始填表';
      // Success: the button stays disabled and the window stays open; the
      // loads that follow the run's record writes keep it so while it runs.
    } catch (error) {
      showOwnMessage(failureText(error));
      update();
    }
  }

  async function stopRun() {
    await helperChrome.runtime.sendMessage({ type: 'STOP_APPLICATION' });
    await load();
    showOwnMessage('已停止。官方頁面可繼續手動填寫。');
  }

  async function clearData() {
    if (!window.confirm('清除本機儲存的隊員、留守人、隊名與日期，並停止填表？已填入官方網站的資料不會被刪除。')) return;
    await helperChrome.runtime.sendMessage({ type: 'CLEAR_DATA' });
    formLoaded = false;
    selectedRouteId = '';
    await load();
    showOwnMessage('本機資料已清除。');
  }

  routeSelect.addEventListener('change', () => {
    selectedRouteId = routeSelect.value;
    renderItinerary();
    update();
  });
  search.addEventListener('input', renderRouteOptions);
  daysFilter.addEventListener('change', renderRouteOptions);
  sortOrder.addEventListener('change', renderRouteOptions);
  teamName.addEventListener('input', update);
  startDate.addEventListener('input', update);
  startButton.addEventListener('click', startRun);
  stopButton.addEventListener('click', stopRun);
  clearButton.addEventListener('click', clearData);
  helperChrome.storage.onChanged.addListener(() => load());

  load();
})();
