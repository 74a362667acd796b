'use strict';
// What the fake download host serves: signed flow documents, and application
// updates signed with the test minisign key, as the maker's tools would make them.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ROOT } = require('./app');

const SIGN_ENVELOPE = path.join(ROOT, 'tools', 'sign-envelope.js');
const APP_UPDATE_KEY = path.join(ROOT, 'tests', 'fixtures', 'keys', 'app-update.minisign.key');

const FLOW_FEED = '/velstane/flows/v1/latest.json';
const CATALOG_FEED = '/velstane/catalog/v1/latest.json';
const APP_FEED = `/velstane/app-updates/v1/linux-${os.machine()}.json`;

// A flow envelope signed with the test key, as text.
function signedFlow({ sequence, version = `2026.12.1.${sequence}`, script }) {
  const content = JSON.stringify({ schema: 1, hostApi: 1, sequence, version, script });
  return execFileSync(process.execPath, [SIGN_ENVELOPE], { input: content, encoding: 'utf8' });
}

// The text of a minisign signature file for `file`, with this trusted comment.
function minisignText(file, trustedComment) {
  const signature = `${file}.${process.pid}.${Date.now()}.minisig`;
  try {
    execFileSync('minisign', ['-S', '-s', APP_UPDATE_KEY, '-m', file, '-x', signature, '-t', trustedComment],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    return fs.readFileSync(signature, 'utf8');
  } finally {
    fs.rmSync(signature, { force: true });
  }
}

// What the test server answers with an application-update feed document.
function appFeed(document) {
  return { headers: { 'content-type': 'application/json' }, body: JSON.stringify(document) };
}

module.exports = { signedFlow, minisignText, appFeed, FLOW_FEED, CATALOG_FEED, APP_FEED };
