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
// every answer event to it that comes within 600 ms (the page's own calls,
// numbered from 1, are left out).
function send(detail) {
  return app.driver.executeAsyncScript(`const [detail, done] = arguments;
    const answers = [];
    const take = (event) => {
      const answer = JSON.parse(event.detail);
      if (answer.id === 7001 || typeof answer.id !== 'number') answers.push(answer);
    };
    document.addEventListener('qv-shell:answer', take);
    document.dispatchEvent(new CustomEvent('qv-shell:call', { detail }));
    setTimeout(() => { document.removeEventListener('qv-shell:answer', take); done(answers); }, 600);`, detail);
}

const call = (fields) => JSON.stringify({ id: 7001, ...fields });
const refused = (message) => [{ id: 7001, ok: false, value: message }];

test('call events of every shape are refused with their message, or left unanswered without an id', async () => {
  const malformed = 'malformed command call';
  const noRequest = 'the command helper needs the argument request';
  const cases = [
    ['no string at all', { id: 7001, command: 'helper' }, []],
    ['text that is no JSON', '{"id":7001,"command":"helper"', []],
    ['null', 'null', []],
    // Without an id the answer goes out without one, and no caller takes it.
    ['a JSON array', '[7001,"helper"]', [{ ok: false, value: malformed }]],
    ['a JSON number', '7001', [{ ok: false, value: malformed }]],
    ['no command', call({ args: {} }), refused(malformed)],
    ['a command that is a number', call({ command: 5, args: {} }), refused(malformed)],
    ['arguments that are an array', call({ command: 'helper', args: [] }), refused(noRequest)],
    ['arguments that are a string', call({ command: 'helper', args: 'request' }), refused(noRequest)],
    ['arguments that are null', call({ command: 'helper', args: null }), refused(noRequest)],
    ['an id that is an object', JSON.stringify({ id: { a: 1 }, command: 'helper', args: { request: {} } }),
      [{ id: { a: 1 }, ok: false, value: 'Unknown operation' }]],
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
    [{ id: 7001, ok: true, value: '{"kept":1}' }]);
  const team = path.join(app.home, '.local', 'share', 'Tarnwick', 'team.json');
  assert.equal(fs.readFileSync(team, 'utf8'), '{"kept":1}');
});
