// The runner: on each official page load, read the workflow record, run the
// handler of its stage, end the run on the page after the party page, and
// turn every failure into the error record. Also the status panel.
(() => {
  'use strict';

  const SESSION_KEY = 'rozadoFormFiller';
  const PANEL_ID = 'vadoro-filler-status';
  const PANEL_STYLE = 'position:fixed;bottom:18px;right:18px;z-index:2147483647;max-width:360px;'
    + 'padding:16px 20px;background:#173746;color:white;border-radius:8px;box-shadow:0 4px 20px #0003;'
    + 'font:15px/1.7 system-ui;white-space:pre-wrap;';
  const STAGE_LABELS = {
    route: '選擇申請路線',
    agreements: '閱讀官方注意事項',
    itinerary: '填寫每日行程',
    itineraryDone: '完成行程',
    people: '填寫成員資料',
    final: '檢查資料',
    done: '草稿資料已填妥',
  };
  const PARTY_NEXT_BUTTON = '#con_btnToStep31, #con_step2_bt_Next_D';
  const NOTICES_PATH = '/apply_1_2.aspx';
  const COMPLETION_TEXT = '草稿資料已填妥，尚未儲存。\n請核對日期、每日行程與每位成員資料，\n自行填寫驗證碼（reCAPTCHA）並儲存草稿。';

  globalThis.RozadoFormPlatform = chrome;

  async function readRecord() {
    const answer = await RozadoFormPlatform.storage.session.get(SESSION_KEY);
    return answer ? answer[SESSION_KEY] : undefined;
  }

  const isCurrent = (record, runId) => !!record && record.active === true && record.runId === runId;

  function notice(text) {
    let panel = document.getElementById(PANEL_ID);
    if (!panel) {
      panel = document.createElement('aside');
      panel.id = PANEL_ID;
      panel.setAttribute('role', 'status');
      panel.setAttribute('style', PANEL_STYLE);
      document.body.appendChild(panel);
    }
    panel.textContent = text;
  }

  // Host refusals arrive as plain strings, not errors.
  const reasonOf = (error) => (error instanceof Error && error.message ? error.message : String(error));

  async function run() {
    const session = await readRecord();
    if (!session || session.active !== true) return;
    const tab = await RozadoFormPlatform.runtime.sendMessage({ type: 'CURRENT_TAB' });
    if (!tab || session.tabId !== tab.id) return;
    const runId = session.runId;

    // Read, check, write: a page left over from a stopped or newer run must
    // not write into it (the host checks each write as well).
    async function updateSession(patch) {
      const current = await readRecord();
      if (!isCurrent(current, runId)) throw new Error('填表已停止');
      await RozadoFormPlatform.storage.session.set({ [SESSION_KEY]: { ...current, ...patch } });
    }

    // Own labels only: a stage such as "constructor" has none, and is shown by name.
    const stageLabel = Object.prototype.hasOwnProperty.call(STAGE_LABELS, session.stage)
      ? STAGE_LABELS[session.stage] : session.stage;
    try {
      notice(`Tarnwick · ${stageLabel}\n停止填表：點工具列的Tarnwick → 停止填表`);
      const steps = globalThis.RozadoFormSteps;
      if (session.stage === 'final') {
        const next = document.querySelector(PARTY_NEXT_BUTTON);
        if (next && next.getClientRects().length > 0) {
          throw new Error('官方網站仍停在成員資料頁，請檢查欄位與驗證訊息後手動繼續');
        }
        await updateSession({ active: false, stage: 'done', application: null });
        notice(COMPLETION_TEXT);
      } else if (session.stage === 'itinerary' && location.pathname === NOTICES_PATH) {
        // The notices page came back: agree again before the itinerary.
        await steps.agreements(session.application, updateSession);
      } else if (Object.prototype.hasOwnProperty.call(steps, session.stage)) {
        await steps[session.stage](session.application, updateSession);
      }
    } catch (error) {
      const again = await readRecord();
      if (!isCurrent(again, runId)) return;
      const details = { stage: session.stage, stageLabel, reason: reasonOf(error) };
      await updateSession({ active: false, stage: 'error', application: null, error: details });
      notice(`填表已停止 · ${details.stageLabel}\n${details.reason}\n可繼續手動填寫，或修正後重新開始。`);
    }
  }

  globalThis.RozadoFormWorkflow = { run };
  RozadoFormWorkflow.run().catch(() => {});
})();
