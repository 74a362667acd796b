#!/usr/bin/env node
'use strict';
// Writes the seed inputs of every fuzz target, made from the repository's own
// fixtures: the built-in route catalog, the URL parser's table of cases, and
// flow and catalog documents signed with the test key by tools/sign-envelope.js.
//
//   node fuzz/make-seeds.js OUT_DIR      (one folder per target below OUT_DIR)

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
const out = process.argv[2];
if (!out) {
  process.stderr.write('usage: make-seeds.js OUT_DIR\n');
  process.exit(2);
}

function write(target, seeds) {
  const dir = path.join(out, target);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  seeds.forEach((seed, i) => fs.writeFileSync(path.join(dir, `seed-${String(i).padStart(3, '0')}`), seed));
}

// Envelope texts for sign-envelope.js batch requests, in request order.
function signAll(requests) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-fuzz-seeds-'));
  try {
    const file = path.join(dir, 'requests.json');
    fs.writeFileSync(file, JSON.stringify(requests));
    const text = childProcess.execFileSync(process.execPath,
      [path.join(ROOT, 'tools', 'sign-envelope.js'), '--batch', file], { maxBuffer: 64 << 20 });
    return JSON.parse(text);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Flow documents: the accepted form and its near misses, with the string and
// number forms the fast document reader has to get right.
const flow = { schema: 1, hostApi: 1, sequence: 3, version: '2026.12.1.1', script: "console.log('flow');" };
const flowTexts = [
  JSON.stringify(flow),
  JSON.stringify(flow, null, 2),
  JSON.stringify({ ...flow, script: 'const s = "\\u2028 \\"quoted\\" \\\\ \t\n";\n// 流程 😀\n' }),
  '{"schema":1,"hostApi":1,"sequence":1,"version":"a","script":"\\ud83d\\ude00\\u00e9\\/\\b\\f\\r"}',
  '{"schema":1,"hostApi":1,"sequence":18446744073709551615,"version":"v-1.0","script":"x","notes":[{"a":[1.5e3,-0,true,null]}]}',
  '{"schema":1.0,"hostApi":1,"sequence":1,"version":"v","script":"x"}',
  '{"schema":1,"hostApi":1,"sequence":1e0,"version":"v","script":"x"}',
  '{"schema":1,"hostApi":1,"sequence":-1,"version":"v","script":"x"}',
  '{"schema":1,"hostApi":1,"sequence":18446744073709551616,"version":"v","script":"x"}',
  '{"schema":1,"hostApi":1,"sequence":1,"version":"v","script":"x","script":""}',
  '{"schema":1,"hostApi":2,"sequence":1,"version":"v","script":"x"}',
  '{"schema":1,"hostApi":1,"sequence":1,"version":"bad version!","script":"x"}',
  '{"schema":1,"hostApi":1,"sequence":1,"version":"v","script":7}',
  '[{"schema":1}]',
  '"script"',
];

// Catalog documents: the built-in routes, one template, and templates that
// each break one rule.
const routes = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'data', 'routes.json'), 'utf8'));
const catalog = (sequence, list) => ({ schema: 1, kind: 'itineraries', hostApi: 1, sequence, routes: list });
const one = routes[0];
const catalogTexts = [
  JSON.stringify(catalog(2, routes)),
  JSON.stringify(catalog(1, [one]), null, 2),
  JSON.stringify(catalog(1, [{ ...one, destination: null, notice: '請攜帶證件' }])),
  JSON.stringify(catalog(1, [one, one])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: one.plan.length + 1 }])),
  JSON.stringify(catalog(1, [{ ...one, plan: [{ spots: [' '] }], numOfDays: 1 }])),
  JSON.stringify(catalog(1, [{ ...one, org: '某某國家公園管理處' }])),
  JSON.stringify(catalog(1, [{ ...one, extra: true }])),
  JSON.stringify({ ...catalog(1, [one]), kind: 'flow' }),
  JSON.stringify(catalog(0, [one])),
  // The route count: none, one past the most (the count is checked before
  // any template), and routes that are no array.
  JSON.stringify(catalog(1, [])),
  JSON.stringify(catalog(1, new Array(201).fill(0))),
  JSON.stringify({ ...catalog(1, [one]), routes: { 0: one } }),
  // Each day's spots: a day that is no object, none, 51, and spots that are
  // no text, blank (U+3000) or longer than 300 bytes.
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 1, plan: [5] }])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 1, plan: [{ spots: [] }] }])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 1, plan: [{ spots: new Array(51).fill('山屋') }] }])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 2, plan: [{ spots: ['a'] }, { spots: ['b', 7] }] }])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 1, plan: [{ spots: ['\u3000'] }] }])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 1, plan: [{ notes: 1 }] }])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 1, plan: [{ spots: ['玉'.repeat(101)] }] }])),
  // The texts of a route: destination and notice too long or no text.
  JSON.stringify(catalog(1, [{ ...one, destination: 'x'.repeat(1001) }])),
  JSON.stringify(catalog(1, [{ ...one, notice: 5 }])),
  JSON.stringify(catalog(1, [{ ...one, destination: '', notice: '玉'.repeat(333) }])),
  // The fields of a route and its day count.
  JSON.stringify(catalog(1, [{ ...one, id: '\u3000' }])),
  JSON.stringify(catalog(1, [{ ...one, label: '玉'.repeat(101) }])),
  JSON.stringify(catalog(1, [5])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: 31 }])),
  JSON.stringify(catalog(1, [{ ...one, numOfDays: '2' }])),
  JSON.stringify(catalog(1, [{ ...one, org: ` ${one.org}` }])),
];

const urlCases = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests', 'host', 'support', 'url-cases.json'), 'utf8'));
write('url_fuzz', urlCases.flatMap((group) => group.inputs));

write('flow_content_fuzz', flowTexts);
write('catalog_content_fuzz', catalogTexts);

const breaks = ['payload-line-break', 'payload-surplus-padding', 'signature-63-bytes', 'signature-s-plus-l',
  'signature-flipped-bit', 'no-signature'];
write('flow_envelope_fuzz', signAll([
  ...flowTexts.slice(0, 5).map((content) => ({ content })),
  { content: flowTexts[0], pretty: true, extra: { comment: 'ignored' } },
  { content: flowTexts[0], key: 'other' },
  ...breaks.map((kind) => ({ content: flowTexts[0], breaks: [kind] })),
]));
write('catalog_envelope_fuzz', signAll([
  ...catalogTexts.slice(0, 4).map((content) => ({ content })),
  { content: catalogTexts[1], pretty: true },
  { content: catalogTexts[1], key: 'other' },
  ...breaks.map((kind) => ({ content: catalogTexts[1], breaks: [kind] })),
]));

// Helper calls: one byte of run state (see helper_dispatch_fuzz.cpp), then a
// list of calls, each [window label, page URL, argument object]. Every method
// with the members it reads, from the windows and pages that may call it and
// from those that may not, and the sequences that only several calls reach: a
// run stopped while its flow check runs, and writes over a record that a local
// page wrote itself.
const RESERVED = 2;
const INSTALLING = 4;
const ACTIVE = 8;
const ENDED = 16;
const MAIN = ['main', 'velstane://localhost/pages/popup.html'];
const MEMBERS = ['members', 'http://velstane.localhost:8080/pages/members.html'];
const OFFICIAL = ['official', 'https://localhost/apply_1.aspx'];
const local = (request) => [...MAIN, { request }];
const official = (request) => [...OFFICIAL, { request }];
const record = { active: true, application: { org: 'o', members: [1] }, error: null, runId: 'r1', stage: 'route', tabId: 1 };
const advance = (change) => official({ method: 'set', area: 'session', values: { rozadoFormFiller: { ...record, ...change } } });
const seeds = [
  [0, [local({ method: 'get', area: 'local' })]],
  [0, [local({ method: 'get', area: 'local', keys: ['n', 1, null, 'z'] })]],
  [0, [[...MEMBERS, { request: { method: 'get', area: 'session', keys: 'x' } }]]],
  [0, [local({ method: 'set', area: 'local', values: { selectedMemberData: { members: [{ name: '王' }] }, n: null } }),
    local({ method: 'get', area: 'local', keys: 'selectedMemberData' })]],
  [0, [local({ method: 'set', area: 'session', values: { rozadoFormFiller: record } })]],
  [0, [local({ method: 'remove', area: 'local', key: 'n' }), local({ method: 'clear', area: 'local' }),
    local({ method: 'get', area: 'local' })]],
  [0, [local({ method: 'clear', area: 'session' })]],
  [0, [local({ method: 'set', values: {} }), local({ method: 'get', area: 'Local' }), local({ method: 'set', area: 'local', values: [1] })]],
  [0, [local({ method: 'create' })]],
  [RESERVED, [local({ method: 'create' })]],
  [INSTALLING, [local({ method: 'create' }), local({ method: 'appInstall', version: '9.0.0' })]],
  // A stop, a first record or a clear between create and the end of its flow check.
  [0, [local({ method: 'create' }), local({ method: 'remove', area: 'session', key: 'rozadoFormFiller' })]],
  [0, [local({ method: 'create' }), local({ method: 'set', area: 'session', values: { rozadoFormFiller: record } })]],
  [0, [local({ method: 'create' }), local({ method: 'clear', area: 'session' }), local({ method: 'create' })]],
  [0, [local({ method: 'navigate', url: 'https://elsewhere.example/apply_1.aspx' }), local({ method: 'navigate' }),
    local({ method: 'navigate', url: 'not a url' })]],
  [0, [local({ method: 'close' }), local({ method: 'reload' })]],
  [0, [local({ method: 'external', url: 'http://quorvel.example/velstane' }), local({ method: 'external' }),
    local({ method: 'external', url: '::' })]],
  [0, [local({ method: 'routesGet' }), local({ method: 'catalogStatus' }), local({ method: 'flowStatus' })]],
  [RESERVED, [local({ method: 'catalogCheck' }), local({ method: 'flowCheck' })]],
  [ACTIVE, [local({ method: 'flowCheck' }), local({ method: 'flowRollback' })]],
  [INSTALLING, [local({ method: 'catalogCheck' })]],
  [0, [local({ method: 'flowRollback' })]],
  [0, [local({ method: 'appCheck' }), local({ method: 'appInstall', version: '9.0.0' })]],
  [ACTIVE, [local({ method: 'appInstall', version: '9.0.0' })]],
  [0, [local({ method: 'currentTab' }), local({ method: 'GET' }), local('get')]],
  // The caller check: a window on a page it may not call from, a window of
  // another label, and calls without a request.
  [0, [['main', 'https://localhost/apply_1.aspx', { request: { method: 'get', area: 'local' } }],
    ['main', 'velstane://elsewhere/pages/popup.html', { request: { method: 'get', area: 'local' } }],
    ['official', 'velstane://localhost/pages/popup.html', { request: { method: 'currentTab' } }],
    ['official', 'https://localhost:8443/apply_1.aspx', { request: { method: 'currentTab' } }],
    ['other', 'velstane://localhost/pages/popup.html', { request: { method: 'get', area: 'local' } }]]],
  [0, [[...MAIN, {}], [...MAIN, []], [...OFFICIAL, { req: { method: 'currentTab' } }]]],
  // The official window: its tab, the session, and the workflow rules one by one.
  [0, [official({ method: 'currentTab' }), official({ method: 'get', area: 'local' }), official({ method: 'create' })]],
  [ACTIVE, [official({ method: 'get', area: 'session', keys: ['rozadoFormFiller'] }), advance({ stage: 'agreements' })]],
  [ACTIVE, [advance({ active: false, stage: 'error', application: null, error: { stage: 'route', stageLabel: 's', reason: 'r' } })]],
  [ENDED, [advance({ stage: 'people' })]],
  [ACTIVE, [official({ method: 'set', area: 'session', values: { rozadoFormFiller: record, x: 1 } })]],
  [ACTIVE, [advance({ runId: 'r2' })]],
  [ACTIVE, [advance({ active: 'yes' })]],
  [ACTIVE, [advance({ stage: 'Route' })]],
  [ACTIVE, [advance({ application: { org: 'o', members: [2] } })]],
  // An ended run that still carries its application.
  [ACTIVE, [advance({ active: false, stage: 'done' })]],
  [ACTIVE, [advance({ active: false, stage: 'done', application: null })]],
  // A record the local page wrote without a run id or tab id: only the
  // record's own kind is left to refuse a write.
  [0, [local({ method: 'set', area: 'session', values: { rozadoFormFiller: { active: true } } }),
    official({ method: 'set', area: 'session', values: { rozadoFormFiller: 5 } })]],
  [0, [official({ method: 'set', area: 'local', values: { n: 2 } })]],
];
const text = (calls) => JSON.stringify(calls);
write('helper_dispatch_fuzz', [
  ...seeds.map(([flags, calls]) => Buffer.concat([Buffer.from([flags]), Buffer.from(text(calls))])),
  // The tab id of a number kind other than the stored one's (1.0 is not 1).
  Buffer.concat([Buffer.from([ACTIVE]), Buffer.from(text([advance({})]).replace('"tabId":1}', '"tabId":1.0}'))]),
  ...['null', '[]', '[null]', '"get"', '[["main"]]', '{}'].map((t) => Buffer.concat([Buffer.from([0]), Buffer.from(t)])),
]);
