'use strict';
// The invoke channel of the real application as any script of a page can use
// it, past the page API: a call event of every shape and JSON type. Each is
// refused with a plain message, or not answered when it carries no id to
// answer to; the application stays up, answers the next good call, and keeps
// team.json as it was.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, invoke } = require('./lib/app');

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.quit(); });

// Sends one call event with this detail on the page's document and gathers
// every answer to id 7001 that comes within 600 ms (the page's own calls are
// numbered from 1), each as its two events' details joined: "7001+" or
// "7001-", then the answer's text.
function send(detail) {
  return app.driver.executeAsyncScript(`const [detail, done] = arguments;
    const answers = [];
    let head = null;
    const take = (event) => { head = String(event.detail).startsWith('7001') ? event.detail : null; };
    const text = (event) => { if (head !== null) answers.push(head + event.detail); head = null; };
    document.addEventListener('qv-shell:answer', take);
    document.addEventListener('qv-shell:answer-text', text);
    document.dispatchEvent(new CustomEvent('qv-shell:call', { detail }));
    setTimeout(() => {
      document.removeEventListener('qv-shell:answer', take);
      document.removeEventListener('qv-shell:answer-text', text);
      done(answers);
    }, 600);`, detail);
}

// A call as the page API sends it: its id, a space, and the call's JSON text.
const call = (fields) => `7001 ${JSON.stringify(fields)}`;
const refused = (message) => [`7001-${message}`];

test('call events of every shape are refused with their message, or left unanswered without an id', async () => {
  const malformed = 'malformed command call';
  const noRequest = 'the command helper needs the argument request';
  const cases = [
    // Nothing to answer to: no string, no id in front, or no space after it.
    ['no string at all', { id: 7001, command: 'helper' }, []],
    ['no id', '{"command":"helper","args":{"request":{}}}', []],
    ['an id that is no number', '7001x {"command":"helper","args":{"request":{}}}', []],
    ['an id without the call', '7001', []],
    ['text that is no JSON', '7001 {"command":"helper"', refused(malformed)],
    ['a JSON array', '7001 ["helper"]', refused(malformed)],
    ['a JSON number', '7001 5', refused(malformed)],
    ['null', '7001 null', refused(malformed)],
    ['no command', call({ args: {} }), refused(malformed)],
    ['a command that is a number', call({ command: 5, args: {} }), refused(malformed)],
    ['arguments that are an array', call({ command: 'helper', args: [] }), refused(noRequest)],
    ['arguments that are a string', call({ command: 'helper', args: 'request' }), refused(noRequest)],
    ['arguments that are null', call({ command: 'helper', args: null }), refused(noRequest)],
  ];
  for (const [what, detail, expected] of cases) assert.deepEqual(await send(detail), expected, what);
});

test('a helper request of every JSON type is refused as an unknown operation', async () => {
  for (const request of [null, true, 0, -2.5, '', 'get', [], ['get'], {}, { method: ['get'] }]) {
    assert.deepEqual(await send(call({ command: 'helper', args: { request } })), refused('Unknown operation'),
      JSON.stringify(request));
  }
});

test('afterwards the application answers a good call and team.json is as it was', async () => {
  assert.deepEqual(await invoke(app.driver, 'helper', { request: { method: 'set', area: 'local', values: { kept: 1 } } }),
    { ok: true, value: null });
  assert.deepEqual(await send(call({ command: 'helper', args: { request: { method: 'get', area: 'local' } } })),
    ['7001+{"kept":1}']);
  const team = path.join(app.home, '.local', 'share', 'Tarnwick', 'team.json');
  assert.equal(fs.readFileSync(team, 'utf8'), '{"kept":1}');
});
