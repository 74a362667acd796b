'use strict';
// Parses every input of a case file with parse_url (through url_probe) and with
// node's URL, and fails on each input where the two disagree on any part, or
// where only one of them rejects it.
// Usage: node url_oracle.js <url_probe> <url-cases.json>

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

const [probe, casesFile] = process.argv.slice(2);
if (!probe || !casesFile) {
  console.error('usage: node url_oracle.js <url_probe> <url-cases.json>');
  process.exit(2);
}

const groups = JSON.parse(fs.readFileSync(casesFile, 'utf8'));
const inputs = groups.flatMap((group) => group.inputs.map((input) => ({ group: group.about, input })));
const ours = JSON.parse(execFileSync(probe, { input: JSON.stringify(inputs.map((c) => c.input)) }));
if (ours.length !== inputs.length) throw new Error(`probe answered ${ours.length} of ${inputs.length} inputs`);

// Our parts in the form node's URL getters give them.
function asNodeParts(url) {
  return {
    protocol: `${url.scheme}:`,
    username: url.username,
    password: url.password,
    hostname: url.host ?? '',
    port: url.port === null ? '' : String(url.port),
    pathname: url.path,
    search: url.query ? `?${url.query}` : '',
    hash: url.fragment ? `#${url.fragment}` : '',
    href: url.href,
  };
}

function nodeParts(input) {
  let url;
  try {
    url = new URL(input);
  } catch {
    return null;
  }
  const { protocol, username, password, hostname, port, pathname, search, hash, href } = url;
  return { protocol, username, password, hostname, port, pathname, search, hash, href };
}

const mismatches = [];
let failures = 0;
inputs.forEach(({ group, input }, i) => {
  const expected = nodeParts(input);
  const got = ours[i];
  const label = `[${group}] ${JSON.stringify(input)}`;
  if (expected === null) {
    failures += 1;
    if (got.ok) mismatches.push(`${label}: node rejects it, parse_url gave ${JSON.stringify(got.href)}`);
    return;
  }
  if (!got.ok) {
    mismatches.push(`${label}: parse_url failed (${got.error}), node gives ${JSON.stringify(expected.href)}`);
    return;
  }
  if (typeof got.error !== 'undefined') throw new Error('probe answer mixes success and failure');
  const actual = asNodeParts(got);
  for (const key of Object.keys(expected)) {
    if (actual[key] !== expected[key]) {
      mismatches.push(`${label}: ${key} is ${JSON.stringify(actual[key])}, node gives ${JSON.stringify(expected[key])}`);
    }
  }
});

// A rejected input must come with a reason.
ours.forEach((got, i) => {
  if (!got.ok && !(typeof got.error === 'string' && got.error.length > 0)) {
    mismatches.push(`${JSON.stringify(inputs[i].input)}: failure without a reason`);
  }
});

console.log(`${inputs.length} inputs, ${failures} of them rejected by node`);
if (mismatches.length > 0) {
  console.error(mismatches.join('\n'));
  console.error(`${mismatches.length} mismatches`);
  process.exit(1);
}
console.log('parse_url agrees with node on every input');
