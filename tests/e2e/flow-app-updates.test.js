'use strict';
// Flow updates as a user meets them in whole runs: a signed flow on the fake
// download host taken with the flow box's 檢查更新 and used by the next run;
// a newer flow whose run fails, rolled back by the host at once, so that the
// next run goes back to the flow before it; and the rolled-back flow never
// taken again. The flows are the built-in flow with a mark of their own, so the
// official page tells which one it got.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startRunHarness, TITLES } = require('./lib/run-harness');
const { closeWindowTitled, windowTitles } = require('./lib/x11');
const { LEADER, WATCHER } = require('./lib/acceptance-party');
const { ROOT } = require('./lib/app');
const { signedFlow, FLOW_FEED } = require('./lib/update-feeds');

const ENGINE = fs.readFileSync(path.join(ROOT, 'build', 'test', 'web', 'out', 'engine.js'), 'utf8');
const ROUTE_STEP = 'async function route(data, updateSession) {';
const BROKEN = '這一版流程在選擇路線時出錯';

const marked = (name, script) => `globalThis.__flowName = ${JSON.stringify(name)};\n${script}`;
// Flow 2 works; flow 3 fails in its first step on every page.
const FLOW_2 = signedFlow({ sequence: 2, script: marked('flow 2', ENGINE) });
const FLOW_3 = signedFlow({
  sequence: 3, script: marked('flow 3', ENGINE.replace(ROUTE_STEP, `${ROUTE_STEP} throw new Error(${JSON.stringify(BROKEN)});`)),
});
const V2 = '2026.12.1.2';
const ROLLED_BACK = '已回復上一版流程；自動更新已暫停';
const PAUSED = '已回復流程，自動更新暫停；可按檢查更新重新啟用';

describe('flow updates through whole runs', () => {
  let h;
  const feedRequests = () => h.server.requests.filter((r) => r.path === FLOW_FEED).length;
  const flowBox = async () => {
    await h.toMain();
    return h.script(`const box = [...document.querySelectorAll('details')]
      .find((d) => d.querySelector('summary').textContent === '填表流程更新');
      return box.querySelector('p[role=status]').textContent;`);
  };
  const pressCheck = async () => {
    await h.toMain();
    await h.script(`[...document.querySelectorAll('details button')].find((b) => b.textContent === '檢查更新').click()`);
  };
  const stateFile = () => JSON.parse(fs.readFileSync(path.join(h.dataFolder(), 'flow-updates.json'), 'utf8'));
  // The mark of the flow on the official page; null while it is between two pages.
  const flowName = async () => {
    await h.toOfficial();
    return h.script('return globalThis.__flowName').catch(() => null);
  };
  async function closeOfficial() {
    await closeWindowTitled(TITLES.official);
    await h.until(async () => !(await windowTitles()).includes(TITLES.official), 'the official window to close');
    await h.until(async () => (await h.mainView()).status === '', 'the main window to forget the last run');
  }
  async function run(teamName) {
    const site = h.useSite();
    await h.start({ routeId: 'dajian-two-days', teamName, startDate: site.options.dates[2].date });
    return h.waitForEnd(120000);
  }

  before(async () => {
    h = await startRunHarness();
    h.server.route(FLOW_FEED, { body: FLOW_2 });
    await h.mainReady();
    await h.enterParty({ leader: LEADER, others: [], watcher: WATCHER });
  });
  after(async () => { await h?.close(); });

  test('a signed flow taken with 檢查更新 is the flow of the next run, which it carries to the confirmation page', async () => {
    assert.equal(await flowBox(), '目前流程：2026.11.12.1（隨附版本）\n開始填表前會自動檢查流程更新');
    await pressCheck();
    await h.until(async () => (await flowBox()) === `目前流程：${V2}\n流程已是最新版本`, 'the flow box to show the new flow');

    const checks = feedRequests();
    const record = await run('新流程隊');
    assert.deepEqual([record.stage, record.error], ['done', null]);
    assert.equal(feedRequests(), checks + 1, 'the run looked for a newer flow first');
    assert.equal(await flowName(), 'flow 2');
    assert.equal(await h.script('return location.pathname'), '/apply_4.aspx');
    assert.equal(h.site.confirmedParty().leader.name, LEADER.name);
  });

  test('a newer flow whose run fails is rolled back at once; the next run goes back to the flow before it, without a check', async () => {
    await closeOfficial();
    h.server.route(FLOW_FEED, { body: FLOW_3 });
    const failed = await run('壞流程隊');
    assert.equal(await flowName(), 'flow 3', 'the run took the newer flow');
    assert.deepEqual([failed.stage, failed.error], ['error', { stage: 'route', stageLabel: '選擇申請路線', reason: BROKEN }]);
    const failure = `填表已停止：選擇申請路線\n${BROKEN}\n可在官方頁面繼續手動填寫。`;
    await h.until(async () => (await h.mainView()).status === failure, 'the main window to show the failure');

    assert.deepEqual(await h.helper({ method: 'flowStatus' }),
      { ok: true, value: { version: V2, bundled: false, paused: true, message: ROLLED_BACK } });
    await h.until(async () => (await flowBox()) === `目前流程：${V2}\n${ROLLED_BACK}`, 'the flow box to show the rollback');
    assert.deepEqual(stateFile(), { active: JSON.parse(FLOW_2), highWater: 3, paused: true, previous: null });

    await closeOfficial();
    const checks = feedRequests();
    const record = await run('回復隊');
    assert.deepEqual([record.stage, record.error], ['done', null]);
    assert.equal(await flowName(), 'flow 2');
    assert.equal(feedRequests(), checks, 'automatic updates are paused');
    assert.equal(await flowBox(), `目前流程：${V2}\n${PAUSED}`);
  });

  test('the rolled-back flow is never taken again, not even by 檢查更新', async () => {
    await closeOfficial();
    const checks = feedRequests();
    await pressCheck();
    await h.until(async () => (await flowBox()) === `目前流程：${V2}\n已忽略舊版或重複序號的流程更新`, 'the check\'s answer');
    assert.equal(feedRequests(), checks + 1);
    assert.deepEqual(stateFile(), { active: JSON.parse(FLOW_2), highWater: 3, paused: true, previous: null });

    const site = h.useSite();
    await h.start({ routeId: 'dajian-two-days', teamName: '再試隊', startDate: site.options.dates[2].date });
    await h.until(async () => (await flowName()) !== null, 'the official page\'s flow');
    assert.equal(await flowName(), 'flow 2');
    await h.stop();
  });
});
