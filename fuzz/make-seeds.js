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

// Helper requests: one byte of run state (see helper_dispatch_fuzz.cpp), then
// the request. Every method with the members it reads, and the official
// window's writes to the record of an active run.
const OFFICIAL = 1;
const RESERVED = 2;
const ACTIVE = 8;
const ENDED = 16;
const record = { active: true, application: { org: 'o', members: [1] }, error: null, runId: 'r1', stage: 'route', tabId: 1 };
const requests = [
  [0, { method: 'get', area: 'local' }],
  [0, { method: 'get', area: 'local', keys: ['n', 1, null, 'z'] }],
  [0, { method: 'get', area: 'session', keys: 'x' }],
  [0, { method: 'set', area: 'local', values: { selectedMemberData: { members: [{ name: '王' }] }, n: null } }],
  [0, { method: 'set', area: 'session', values: { rozadoFormFiller: record } }],
  [0, { method: 'remove', area: 'local', key: 'n' }],
  [0, { method: 'clear', area: 'local' }],
  [0, { method: 'clear', area: 'session' }],
  [0, { method: 'create' }],
  [RESERVED, { method: 'create' }],
  [0, { method: 'navigate', url: 'https://elsewhere.example/apply_1.aspx' }],
  [0, { method: 'close' }],
  [0, { method: 'reload' }],
  [0, { method: 'external', url: 'http://quorvel.example/velstane' }],
  [0, { method: 'routesGet' }],
  [0, { method: 'catalogStatus' }],
  [0, { method: 'catalogCheck' }],
  [0, { method: 'flowStatus' }],
  [0, { method: 'flowCheck' }],
  [0, { method: 'flowRollback' }],
  [0, { method: 'appCheck' }],
  [0, { method: 'appInstall', version: '9.0.0' }],
  [ACTIVE, { method: 'appInstall', version: '9.0.0' }],
  [OFFICIAL, { method: 'currentTab' }],
  [OFFICIAL | ACTIVE, { method: 'get', area: 'session', keys: ['rozadoFormFiller'] }],
  [OFFICIAL | ACTIVE, { method: 'set', area: 'session', values: { rozadoFormFiller: { ...record, stage: 'agreements' } } }],
  [OFFICIAL | ACTIVE, { method: 'set', area: 'session', values: { rozadoFormFiller: { ...record, active: false, stage: 'error', application: null, error: { stage: 'route', stageLabel: 's', reason: 'r' } } } }],
  [OFFICIAL | ENDED, { method: 'set', area: 'session', values: { rozadoFormFiller: { ...record, stage: 'people' } } }],
  [OFFICIAL, { method: 'set', area: 'local', values: { n: 2 } }],
];
write('helper_dispatch_fuzz', [
  ...requests.map(([flags, request]) => Buffer.concat([Buffer.from([flags]), Buffer.from(JSON.stringify(request))])),
  ...['null', '"get"', '["get"]', '{"method":5}', '{}'].map((text) => Buffer.concat([Buffer.from([0]), Buffer.from(text)])),
]);
