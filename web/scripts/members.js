// The team editor: the leader (also the applicant), further members and the
// watcher. The form is the whole state; it is built from the stored party when
// the page loads and saved only after the browser's own form checks and the
// team validation have both passed.
(() => {
  'use strict';

  const helperChrome = globalThis.rozadoChrome;
  const $ = (selector) => document.querySelector(selector);

  const IMPORT_LIMIT_BYTES = 1000000;
  const PLACEHOLDERS = { city: '例如：臺北市', district: '例如：大安區' };

  function failureText(error) {
    if (error instanceof Error) return error.message;
    return String(error);
  }

  function showStatus(text) {
    $('#status').textContent = text;
  }

  function inputType(key) {
    if (key === 'birthday') return 'date';
    if (key === 'email') return 'email';
    if (key.endsWith('Phone')) return 'tel';
    return 'text';
  }

  function renderFields(container, table, record) {
    for (const [key, title] of table) {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.name = key;
      input.required = true;
      input.type = inputType(key);
      // A birthday must lie before today; the browser refuses later dates and
      // the validation refuses today itself.
      if (key === 'birthday') input.max = RozadoValidation.today();
      if (key === 'idNumber') {
        input.pattern = '[A-Za-z][12][0-9]{8}';
        input.maxLength = 10;
      }
      input.autocomplete = 'off';
      if (PLACEHOLDERS[key]) input.placeholder = PLACEHOLDERS[key];
      const value = record && typeof record === 'object' ? record[key] : undefined;
      input.value = value === undefined || value === null ? '' : String(value);
      label.append(title, input);
      container.append(label);
    }
  }

  function addMember(record, leader = false) {
    const block = document.createElement('fieldset');
    block.dataset.leader = leader ? 'true' : 'false';
    const legend = document.createElement('legend');
    legend.textContent = leader ? '領隊 · 同時為申請人' : '隊員';
    block.append(legend);
    // The leader is also the applicant, so there is always one: no remove button.
    if (!leader) {
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'secondary remove';
      remove.textContent = '移除此隊員';
      remove.addEventListener('click', () => block.remove());
      block.append(remove);
    }
    const grid = document.createElement('div');
    grid.className = 'grid';
    renderFields(grid, RozadoValidation.fields, record);
    block.append(grid);
    $('#members').append(block);
  }

  function render(data) {
    $('#members').replaceChildren();
    $('#watcher').replaceChildren();
    const given = data && typeof data === 'object' ? data : {};
    const members = Array.isArray(given.members) && given.members.length ? given.members : [{ leader: true }];
    const isLeader = (member) => Boolean(member) && member.leader === true;
    // The leader's block comes first; the others keep their order.
    const ordered = [...members.filter(isLeader), ...members.filter((member) => !isLeader(member))];
    for (const member of ordered) addMember(member, isLeader(member));
    renderFields($('#watcher'), RozadoValidation.watcherFields, given.watcher);
  }

  function readInputs(container) {
    const record = {};
    for (const input of container.querySelectorAll('input[name]')) record[input.name] = input.value.trim();
    return record;
  }

  async function save(event) {
    event.preventDefault();
    try {
      const watcher = readInputs($('#watcher'));
      const members = [...$('#members').querySelectorAll('fieldset')].map((block) => ({
        ...readInputs(block),
        leader: block.dataset.leader === 'true',
      }));
      const data = RozadoValidation.members({ watcher, members });
      await helperChrome.storage.local.setAccessLevel({ accessLevel: 'TRUSTED_CONTEXTS' });
      await helperChrome.storage.local.set({ selectedMemberData: data });
      showStatus(`已儲存 ${data.members.length} 位成員與留守人。現在可以點瀏覽器工具列的Tarnwick，選日期並開始。`);
    } catch (error) {
      showStatus(failureText(error));
    }
  }

  async function importFile(event) {
    const input = event.target;
    const file = input.files && input.files[0];
    if (!file) return;
    try {
      if (file.size > IMPORT_LIMIT_BYTES) throw new Error('檔案太大，請選擇小於 1 MB 的成員 JSON');
      const data = RozadoValidation.members(JSON.parse(await file.text()));
      render(data);
      $('#consent').checked = false;
      showStatus('已匯入，請核對資料並儲存。');
    } catch (error) {
      showStatus(failureText(error));
    } finally {
      // Choosing the same file again, after fixing it, must be read again.
      input.value = '';
    }
  }

  async function clearData() {
    if (!window.confirm('清除本機資料並停止填表？官方網站上已填入的資料不會被刪除。')) return;
    try {
      const answer = await helperChrome.runtime.sendMessage({ type: 'CLEAR_DATA' });
      if (!answer || answer.ok !== true) {
        showStatus((answer && answer.error) || '無法清除');
        return;
      }
      render();
      $('#consent').checked = false;
      showStatus('本機資料已清除。');
    } catch (error) {
      showStatus(failureText(error));
    }
  }

  $('#members-form').addEventListener('submit', save);
  $('#add').addEventListener('click', () => addMember());
  $('#import').addEventListener('change', importFile);
  $('#clear').addEventListener('click', clearData);

  (async () => {
    try {
      const stored = await helperChrome.storage.local.get('selectedMemberData');
      render(stored.selectedMemberData);
    } catch (error) {
      render();
      showStatus(failureText(error));
    }
  })();
})();
