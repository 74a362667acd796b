'use strict';
// Benchmark: one whole run of the form-filling flow with a party of five
// (the leader and four further members) through the fake official site,
// against the physical limit of that run: the pauses the flow must make on
// this path plus the time the site's pages take to load. The site renders
// everything at once here, so no wait has anything to wait for but the page.
//
//   tests/e2e/run node bench/flow/whole-run.js
//
// Prints the figures; fails when the run takes more than 1.05 times the limit.
// The flow is the build's engine.js (QV_TEST_BUILD_DIR, else build/bench when
// it has one, else build/test).
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../..');
if (!process.env.QV_TEST_BUILD_DIR && fs.existsSync(path.join(ROOT, 'build/bench/web/out/engine.js'))) {
  process.env.QV_TEST_BUILD_DIR = path.join(ROOT, 'build/bench');
}
const { startHarness } = require('../../tests/e2e/lib/flow-harness');
const { FIVE, application } = require('../../tests/e2e/lib/flow-fixtures');

const TARGET = 1.05;
const SELECT_PAUSE = 500; // after every option chosen
const SPOT_PAUSE = 1000; // between two spots of a day
const MEMBERS_TAB_PAUSE = 1500; // after the members tab opens

// The pauses on this path: days completed and member rows added by postback.
function mandatedPauses(app) {
  let ms = 2 * SELECT_PAUSE; // days and start date, on the first planning page
  for (const day of app.plan) ms += (day.spots.length - 1) * SPOT_PAUSE;
  if (app.destination) ms += SELECT_PAUSE;
  const others = app.members.length - 1;
  // The party step runs once per row it adds and once more; each run fills
  // the applicant and the leader (four selects each) and the rows already there.
  const perRun = 8 * SELECT_PAUSE + (others ? MEMBERS_TAB_PAUSE : 0);
  for (let rows = 0; rows <= others; rows += 1) ms += perRun + rows * 3 * SELECT_PAUSE;
  return ms;
}

// A page load runs from the request that asks for the page (the first of a
// redirect chain) to the flow's first call on the new page, at its
// DOMContentLoaded.
function pageLoads(loads, calls) {
  const spans = [];
  let i = 0;
  while (i < loads.length) {
    const start = loads[i].at;
    let last = loads[i].at;
    i += 1;
    while (i < loads.length && !calls.some((call) => call.at >= last && call.at < loads[i].at)) {
      last = loads[i].at;
      i += 1;
    }
    const first = calls.find((call) => call.at >= last);
    if (first) spans.push(first.at - start);
  }
  return spans;
}

async function main() {
  const h = await startHarness();
  try {
    const delays = { list: 0, options: 0, choices: 0, update: 0, districts: 0, rows: 0 };
    const site = h.useSite({ delays });
    const app = application('vadoro', FIVE, { startDate: site.options.dates[2].date });
    await h.startRun(app);
    const record = await h.waitForEnd(300000);
    if (record.stage !== 'done') throw new Error(`the run did not end well: ${JSON.stringify(record.error)}`);

    const calls = site.session.requests;
    const started = site.loads[0].at;
    const ended = calls.filter((call) => call.method === 'set').at(-1).at;
    const run = ended - started;
    const pauses = mandatedPauses(app);
    const loads = pageLoads(site.loads, calls);
    const loading = loads.reduce((sum, ms) => sum + ms, 0);
    const limit = pauses + loading;
    const ratio = run / limit;
    console.log(JSON.stringify({
      party: app.members.length, pageLoads: loads.length, runMs: run, pausesMs: pauses, pageLoadsMs: loading,
      limitMs: limit, ratio: Number(ratio.toFixed(4)), target: TARGET,
    }));
    console.log(`whole run, party of ${app.members.length}: ${run} ms; limit ${limit} ms `
      + `(pauses ${pauses} ms + ${loads.length} page loads ${loading} ms); ${ratio.toFixed(3)} times, target ${TARGET}`);
    if (ratio > TARGET) process.exitCode = 1;
  } finally {
    await h.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
