#!/usr/bin/env node
// Makes signed update envelopes for tests: {"payload": base64(content),
// "signature": base64(Ed25519(content))}, signed with the test key, or broken
// in a chosen way.
//
//   node tools/sign-envelope.js [options] < content
//   node tools/sign-envelope.js --batch FILE     (FILE: JSON array of requests)
//
// Options of one envelope (as request members in a batch):
//   --key PEM | --key other   key: the test key (default), a PEM file, or a
//                             fresh key pair that nothing trusts  ("key")
//   --break KIND              one or more breaks, see BREAKS below ("breaks": [...])
//   --extra JSON              further envelope members ("extra": {...})
//   --signed-content FILE     sign these bytes instead of the payload ("signedContent")
//   --pretty                  indent the output ("pretty": true)
// Batch requests give the content as "content" (text) or "contentBase64"
// (bytes); the output is a JSON array of envelope texts, in request order.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const TEST_KEY = path.join(__dirname, '..', 'tests', 'fixtures', 'keys', 'update-signing.key.pem');
// The order of the Ed25519 group.
const L = (1n << 252n) + 27742317777372353535851937790883648493n;

function changed(before, after, kind) {
  if (before === after) throw new Error(`break ${kind} does not apply to this envelope`);
  return after;
}

function middle(text) {
  return Math.max(1, Math.floor(text.length / 8) * 4);
}

// Each break takes the envelope under construction and its signature bytes.
const BREAKS = {
  'no-payload': (e) => { delete e.payload; },
  'payload-number': (e) => { e.payload = 5; },
  'payload-url-safe': (e) => { e.payload = changed(e.payload, e.payload.replace(/\+/g, '-').replace(/\//g, '_'), 'payload-url-safe'); },
  'payload-line-break': (e) => { e.payload = e.payload.slice(0, middle(e.payload)) + '\n' + e.payload.slice(middle(e.payload)); },
  'payload-trailing-line-break': (e) => { e.payload += '\n'; },
  'payload-unpadded': (e) => { e.payload = changed(e.payload, e.payload.replace(/=+$/, ''), 'payload-unpadded'); },
  'payload-surplus-padding': (e) => { e.payload += e.payload.endsWith('=') ? '=' : '===='; },
  'no-signature': (e) => { delete e.signature; },
  'signature-number': (e) => { e.signature = 64; },
  'signature-line-break': (e) => { e.signature = e.signature.slice(0, 44) + '\n' + e.signature.slice(44); },
  'signature-trailing-line-break': (e) => { e.signature += '\n'; },
  'signature-url-safe': (e) => { e.signature = e.signature.replace(/\+/g, '-').replace(/\//g, '_').replace(/^./, '_'); },
  'signature-63-bytes': (e, sig) => { e.signature = sig.subarray(0, 63).toString('base64'); },
  'signature-65-bytes': (e, sig) => { e.signature = Buffer.concat([sig, Buffer.from([0])]).toString('base64'); },
  // S replaced by S + L: the same point equation, but S is no longer reduced.
  'signature-s-plus-l': (e, sig) => {
    let s = 0n;
    for (let i = 63; i >= 32; i--) s = (s << 8n) | BigInt(sig[i]);
    s += L;
    const out = Buffer.from(sig);
    for (let i = 32; i < 64; i++) { out[i] = Number(s & 0xffn); s >>= 8n; }
    e.signature = out.toString('base64');
  },
  // One bit of R flipped: well-formed, but no longer the signature.
  'signature-flipped-bit': (e, sig) => {
    const out = Buffer.from(sig);
    out[0] ^= 1;
    e.signature = out.toString('base64');
  },
};

function privateKey(key) {
  if (key === 'other') return crypto.generateKeyPairSync('ed25519').privateKey;
  return crypto.createPrivateKey(fs.readFileSync(key || TEST_KEY));
}

function makeEnvelope(request) {
  const content = request.contentBase64 !== undefined
    ? Buffer.from(request.contentBase64, 'base64')
    : Buffer.from(request.content ?? '', 'utf8');
  const signed = request.signedContent !== undefined ? Buffer.from(request.signedContent, 'utf8') : content;
  const signature = crypto.sign(null, signed, privateKey(request.key));
  const envelope = { payload: content.toString('base64'), signature: signature.toString('base64') };
  Object.assign(envelope, request.extra || {});
  for (const kind of request.breaks || []) {
    const apply = BREAKS[kind];
    if (!apply) throw new Error(`unknown break ${kind}; known: ${Object.keys(BREAKS).join(', ')}`);
    apply(envelope, signature);
  }
  return JSON.stringify(envelope, null, request.pretty ? 2 : undefined);
}

function parseArguments(argv) {
  const request = { breaks: [] };
  let batch = null;
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${flag} needs a value`);
      return argv[++i];
    };
    if (flag === '--batch') batch = value();
    else if (flag === '--key') request.key = value();
    else if (flag === '--break') request.breaks.push(value());
    else if (flag === '--extra') request.extra = JSON.parse(value());
    else if (flag === '--signed-content') request.signedContent = fs.readFileSync(value(), 'utf8');
    else if (flag === '--pretty') request.pretty = true;
    else throw new Error(`unknown option ${flag}`);
  }
  return { request, batch };
}

function main() {
  const { request, batch } = parseArguments(process.argv.slice(2));
  if (batch !== null) {
    const requests = JSON.parse(fs.readFileSync(batch, 'utf8'));
    process.stdout.write(JSON.stringify(requests.map(makeEnvelope)));
    return;
  }
  request.contentBase64 = fs.readFileSync(0).toString('base64');
  process.stdout.write(makeEnvelope(request));
}

try {
  main();
} catch (error) {
  process.stderr.write(`sign-envelope: ${error.message}\n`);
  process.exit(2);
}
