'use strict';
// The round trip of a helper get from the main page and back, with the local
// area holding a party of about 100 KB, in the real application (bench build).
// The page's clock counts whole milliseconds, so each sample times a run of
// calls made one after another and divides; 1,000 calls in all by default.
// Prints p50 and p99 of the time per call, and the mean; and the same for a
// get that finds nothing and for parsing the answer in the page.
const fs = require('node:fs');
const path = require('node:path');
const { startSession } = require('../../tests/e2e/lib/driver');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = process.env.QV_BENCH_BUILD || path.join(ROOT, 'build', 'bench');
const APP = path.join(BUILD, 'src', 'main', 'quorvel-velstane');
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

(async () => {
  if (!fs.existsSync(APP)) throw new Error(`missing ${APP}: make the bench build first (make bench)`);
  const home = fs.mkdtempSync('/tmp/qv-bench-home-');
  const env = { ...process.env, HOME: home };
  delete env.XDG_DATA_HOME;
  const session = await startSession({ binary: APP, args: ['--automation'], env, browserName: 'quorvel velstane' });
  try {
    const { driver } = session;
    const data = party(100_000);
    // Besides the get itself, two figures that bound it from below: a get that
    // finds nothing (what every call costs, the hops between the page, the
    // host's threads and back) and JSON.parse of the same answer in the page
    // (what the page's promise value costs to build, wherever the text comes
    // from).
    const result = await driver.executeAsyncScript(`const [data, calls, run, done] = arguments;
      const helper = (request) => window.shellPageApi.invokeBridge('helper', { request });
      const sample = async (once) => {
        for (let i = 0; i < 50; i++) await once();  // warm up
        const perCall = [];
        const begin = performance.now();
        for (let done = 0; done < calls; done += run) {
          const start = performance.now();
          for (let k = 0; k < run; k++) await once();
          perCall.push((performance.now() - start) / run);
        }
        return { perCall, meanMs: (performance.now() - begin) / calls };
      };
      (async () => {
        await helper({ method: 'set', area: 'local', values: { selectedMemberData: data, selectedTeamName: 'bench' } });
        const get = { method: 'get', area: 'local', keys: ['selectedMemberData'] };
        const text = JSON.stringify(await helper(get));
        return {
          get: await sample(() => helper(get)),
          empty: await sample(() => helper({ method: 'get', area: 'local', keys: ['noSuchKey'] })),
          parse: await sample(async () => JSON.parse(text)),
          chars: text.length,
          bytes: new TextEncoder().encode(text).length,
        };
      })().then(done, (error) => done({ error: String(error) }));`, data, CALLS, RUN);
    if (result.error) throw new Error(result.error);
    const figures = (sampled) => {
      const sorted = [...sampled.perCall].sort((a, b) => a - b);
      return {
        p50Ms: +percentile(sorted, 50).toFixed(3),
        p99Ms: +percentile(sorted, 99).toFixed(3),
        meanMs: +sampled.meanMs.toFixed(3),
      };
    };
    const report = {
      calls: CALLS,
      callsPerSample: RUN,
      answerChars: result.chars,
      answerBytes: result.bytes,
      ...figures(result.get),
      emptyGet: figures(result.empty),
      pageParse: figures(result.parse),
    };
    console.log(`get of a party of ${result.chars} characters (${result.bytes} bytes of UTF-8), page to page: ` +
                `${CALLS} calls in runs of ${RUN}`);
    console.log(`  p50 ${report.p50Ms} ms, p99 ${report.p99Ms} ms per call, mean ${report.meanMs} ms (target p50 <= 1 ms)`);
    console.log(`  a get that finds nothing: p50 ${report.emptyGet.p50Ms} ms, p99 ${report.emptyGet.p99Ms} ms`);
    console.log(`  JSON.parse of the answer in the page: p50 ${report.pageParse.p50Ms} ms, p99 ${report.pageParse.p99Ms} ms`);
    const results = path.join(ROOT, 'bench', 'results');
    fs.mkdirSync(results, { recursive: true });
    fs.writeFileSync(path.join(results, 'helper-round-trip.json'), `${JSON.stringify(report, null, 2)}\n`);
  } finally {
    await session.quit().catch(() => {});
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
