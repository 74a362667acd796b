'use strict';
// The round trip of a helper get from the main page and back, with the local
// area holding a party of about 100 KB, in the real application (bench build),
// against the engine's own floor for the same answer, in the same run: a bare
// WebKitGTK window (bench/startup's bare-webview) whose script-message handler
// answers the same text from the main thread, and the page's JSON.parse of it.
// The page's clock counts whole milliseconds, so each sample times a run of
// calls made one after another and divides; 1,000 calls in all by default.
// Prints p50 and p99 of the time per call, and the mean; and the same for a
// get that finds nothing, for parsing the answer in the page, for the floor
// and for the bare window's answer without the parse.
const fs = require('node:fs');
const path = require('node:path');
const { startSession } = require('../../tests/e2e/lib/driver');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = process.env.QV_BENCH_BUILD || path.join(ROOT, 'build', 'bench');
const APP = path.join(BUILD, 'src', 'main', 'quorvel-velstane');
const BARE = path.join(BUILD, 'bench', 'startup', 'bare-webview');
const CALLS = Number(process.env.QV_BENCH_CALLS || 1000);
const RUN = Number(process.env.QV_BENCH_RUN || 10);

// A party as the team editor saves it, grown to about `bytes` of compact text.
function party(bytes) {
  const person = (i) => ({
    name: `王小明${i}`, idNumber: `A1234567${String(i % 100).padStart(2, '0')}`, birthday: '1990-01-01',
    gender: '男', phone: '0912-345-678', email: `hiker${i}@example.test`,
    address: '台北市中正區重慶南路一段122號', nationality: '中華民國',
    emergencyName: '王大明', emergencyPhone: '0987-654-321',
  });
  const data = { leader: person(0), members: [], watcher: person(1) };
  for (let i = 2; JSON.stringify(data).length < bytes; i++) data.members.push(person(i));
  return data;
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

// The page's sampler, the same in both windows: sample(once) times `calls`
// calls of once() in runs of `run`, after 50 to warm up.
const SAMPLER = `const sample = async (once, calls, run) => {
  for (let i = 0; i < 50; i++) await once();
  const perCall = [];
  const begin = performance.now();
  for (let done = 0; done < calls; done += run) {
    const start = performance.now();
    for (let k = 0; k < run; k++) await once();
    perCall.push((performance.now() - start) / run);
  }
  return { perCall, meanMs: (performance.now() - begin) / calls };
};`;

const figures = (sampled) => {
  const sorted = [...sampled.perCall].sort((a, b) => a - b);
  return {
    p50Ms: +percentile(sorted, 50).toFixed(3),
    p99Ms: +percentile(sorted, 99).toFixed(3),
    meanMs: +sampled.meanMs.toFixed(3),
  };
};

// The floor: the bare window answering `text` to every message, with and
// without the page's JSON.parse of the answer.
async function measureFloor(text, env) {
  const scratch = fs.mkdtempSync('/tmp/qv-bench-floor-');
  try {
    const page = path.join(scratch, 'blank.html');
    const answer = path.join(scratch, 'answer.json');
    const assets = path.join(scratch, 'assets.list');
    fs.writeFileSync(page, '<!doctype html><meta charset="utf-8"><title>floor</title>');
    fs.writeFileSync(answer, text);
    fs.writeFileSync(assets, `/blank.html\t${page}\n`);
    const session = await startSession({
      binary: BARE, args: ['--automation', assets, '/blank.html', answer], env, browserName: 'bare-webview',
    });
    try {
      const result = await session.driver.executeAsyncScript(`const [calls, run, done] = arguments;
        ${SAMPLER}
        const ask = () => window.webkit.messageHandlers.bare.postMessage('get');
        (async () => {
          const text = await ask();
          return {
            floor: await sample(async () => JSON.parse(await ask()), calls, run),
            reply: await sample(ask, calls, run),
            bytes: new TextEncoder().encode(text).length,
          };
        })().then(done, (error) => done({ error: String(error) }));`, CALLS, RUN);
      if (result.error) throw new Error(result.error);
      return result;
    } finally {
      await session.quit().catch(() => {});
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

(async () => {
  for (const binary of [APP, BARE]) {
    if (!fs.existsSync(binary)) throw new Error(`missing ${binary}: make the bench build first (make bench)`);
  }
  const home = fs.mkdtempSync('/tmp/qv-bench-home-');
  const env = { ...process.env, HOME: home };
  delete env.XDG_DATA_HOME;
  try {
    const data = party(100_000);
    // Besides the get itself, two figures that bound it from below: a get that
    // finds nothing (what every call costs, the hops between the page, the
    // host's threads and back) and JSON.parse of the same answer in the page
    // (what the page's promise value costs to build, wherever the text comes
    // from).
    const session = await startSession({ binary: APP, args: ['--automation'], env, browserName: 'quorvel velstane' });
    const result = await session.driver.executeAsyncScript(`const [data, calls, run, done] = arguments;
      const helper = (request) => window.shellPageApi.invokeBridge('helper', { request });
      ${SAMPLER}
      (async () => {
        await helper({ method: 'set', area: 'local', values: { selectedMemberData: data, selectedTeamName: 'bench' } });
        const get = { method: 'get', area: 'local', keys: ['selectedMemberData'] };
        const text = JSON.stringify(await helper(get));
        return {
          get: await sample(() => helper(get), calls, run),
          empty: await sample(() => helper({ method: 'get', area: 'local', keys: ['noSuchKey'] }), calls, run),
          parse: await sample(async () => JSON.parse(text), calls, run),
          text,
          chars: text.length,
          bytes: new TextEncoder().encode(text).length,
        };
      })().then(done, (error) => done({ error: String(error) }));`, data, CALLS, RUN)
      .finally(() => session.quit().catch(() => {}));
    if (result.error) throw new Error(result.error);
    // The same answer text, compact as the host writes it (JSON.stringify of
    // the parsed answer gives the host's bytes: the members come in key order).
    const floor = await measureFloor(result.text, env);
    if (floor.bytes !== result.bytes) throw new Error(`the floor answered ${floor.bytes} bytes, not ${result.bytes}`);
    const report = {
      calls: CALLS,
      callsPerSample: RUN,
      answerChars: result.chars,
      answerBytes: result.bytes,
      ...figures(result.get),
      emptyGet: figures(result.empty),
      pageParse: figures(result.parse),
      floor: figures(floor.floor),
      bareReply: figures(floor.reply),
    };
    report.floorRatio = +(report.p50Ms / report.floor.p50Ms).toFixed(3);
    console.log(`get of a party of ${result.chars} characters (${result.bytes} bytes of UTF-8), page to page: ` +
                `${CALLS} calls in runs of ${RUN}`);
    console.log(`  p50 ${report.p50Ms} ms, p99 ${report.p99Ms} ms per call, mean ${report.meanMs} ms`);
    console.log(`  a get that finds nothing: p50 ${report.emptyGet.p50Ms} ms, p99 ${report.emptyGet.p99Ms} ms`);
    console.log(`  JSON.parse of the answer in the page: p50 ${report.pageParse.p50Ms} ms, p99 ${report.pageParse.p99Ms} ms`);
    console.log(`floor: a bare window's handler answering the same ${floor.bytes} bytes from the main thread, parsed ` +
                `in the page: p50 ${report.floor.p50Ms} ms, p99 ${report.floor.p99Ms} ms`);
    console.log(`  the bare answer without the parse: p50 ${report.bareReply.p50Ms} ms, p99 ${report.bareReply.p99Ms} ms`);
    console.log(`  get p50 / floor p50 = ${report.floorRatio} (target <= 1.3)`);
    const results = path.join(ROOT, 'bench', 'results');
    fs.mkdirSync(results, { recursive: true });
    fs.writeFileSync(path.join(results, 'helper-round-trip.json'), `${JSON.stringify(report, null, 2)}\n`);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
