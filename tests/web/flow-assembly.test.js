'use strict';
// The assembly of the built-in flow (engine.js) from the web folder's parts: a
// part holding a NUL byte fails the build, naming the part, where the text
// would otherwise be cut at the NUL without a word.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { assembled } = require('./lib/page');

const ROOT = path.resolve(__dirname, '../..');

// Runs the assembly on a copy of the web folder, changed by `change`.
function assemble(change) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-engine-'));
  try {
    const web = path.join(scratch, 'web');
    const out = path.join(scratch, 'out');
    fs.cpSync(path.join(ROOT, 'web'), web, { recursive: true });
    fs.mkdirSync(out);
    change(web);
    const run = spawnSync('cmake', [`-DWEB=${web}`, `-DOUT=${out}`, '-P', path.join(ROOT, 'web/assemble/engine.cmake')],
      { encoding: 'utf8' });
    const engine = path.join(out, 'engine.js');
    return { status: run.status, stderr: run.stderr, engine: fs.existsSync(engine) ? fs.readFileSync(engine, 'utf8') : null };
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

test('the parts as they are assemble to the built-in flow of the build', () => {
  const run = assemble(() => {});
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.engine, assembled('engine.js'));
});

test('a part holding a NUL byte fails the assembly, naming the part', () => {
  for (const part of ['scripts/steps/people.js', 'flow/start-tail.js']) {
    const run = assemble((web) => {
      const file = path.join(web, part);
      fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace('\n', '\n// \u0000\n'));
    });
    assert.notEqual(run.status, 0, `${part}: the assembly went ahead`);
    assert.match(run.stderr, new RegExp(`${part.replace(/[./]/g, '\\$&')} holds a NUL byte`), part);
    assert.equal(run.engine, null, `${part}: no engine.js was written`);
  }
});
