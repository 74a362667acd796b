'use strict';
// Test mode only: a stand-in for the host behind the official window. The
// page gets the official init script as the host composes it (the built shim
// and flow); only the shell's page API is stood in, and it carries each
// helper call here. The session area lives on the server, so it survives the
// page loads of a run; every write is held to the host's rules for the
// workflow record, and a test can add refusals of its own.
const fs = require('node:fs');
const path = require('node:path');

const SESSION_KEY = 'rozadoFormFiller';
const STAGES = ['route', 'agreements', 'itinerary', 'itineraryDone', 'people', 'final', 'done', 'error'];

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// JSON equality where a missing member equals null.
function equal(a, b) {
  if (a === undefined) a = null;
  if (b === undefined) b = null;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => equal(x, b[i]));
  }
  if (isObject(a) && isObject(b)) {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    return [...keys].every((key) => equal(a[key], b[key]));
  }
  return a === b;
}

function isValidWorkflowUpdate(current, values) {
  if (!isObject(values) || Object.keys(values).length !== 1) return false;
  if (!isObject(current) || current.active !== true) return false;
  const next = isObject(values[SESSION_KEY]) ? values[SESSION_KEY] : null;
  if (!equal(next && next.runId, current.runId)) return false;
  if (!equal(next && next.tabId, current.tabId)) return false;
  if (!next) return false;
  if (typeof next.active !== 'boolean') return false;
  if (typeof next.stage !== 'string' || !STAGES.includes(next.stage)) return false;
  if (next.application !== undefined && next.application !== null && !equal(next.application, current.application)) return false;
  if (next.active) return true;
  return next.application === undefined || next.application === null;
}

// The shell's page API in the official window, carrying calls to the host here.
const PAGE_API = `(() => {
  async function invokeBridge(command, args) {
    const response = await fetch('/__test/host', { method: 'POST', body: JSON.stringify({ command, args }) });
    const answer = await response.json();
    if (!response.ok) throw answer.error;
    return answer.result;
  }
  globalThis.shellPageApi = { invokeBridge };
})();
`;

// The official init script as the host composes it from the build's texts.
function initScript(out, origin) {
  const bridge = fs.readFileSync(path.join(out, 'official-bridge.js'), 'utf8');
  const flow = fs.readFileSync(path.join(out, 'engine.js'), 'utf8');
  return `if(window.top===window && location.origin==='${origin}'){\n${bridge}\n${flow}\n}`;
}

function createSessionArea() {
  const area = {
    values: {},
    writes: [], // every accepted record, in order
    refusals: [], // every refused write: { values, message }
    requests: [], // every call of the page: { method, at }
    // (record) => message or null: a refusal the host would make on its own
    refuse: null,
    // (reads: how many reads were answered or refused before) => message or
    // null: a read of the area that the host refuses
    refuseGet: null,
    reads: 0,
    record: () => area.values[SESSION_KEY],
    setRecord(record) { area.values[SESSION_KEY] = structuredClone(record); },
    removeRecord() { delete area.values[SESSION_KEY]; },
    // A helper call of the official window → { status, body }. It may only
    // read and write the session area and ask for its tab.
    handle(call) {
      const request = call && call.command === 'helper' && call.args ? call.args.request || {} : {};
      area.requests.push({ method: request.method, at: Date.now() });
      if (request.method === 'currentTab') return { status: 200, body: { result: { id: 1 } } };
      if (request.area !== 'session') return { status: 400, body: { error: 'Unauthorized operation' } };
      if (request.method === 'get') {
        const refusal = area.refuseGet ? area.refuseGet(area.reads) : null;
        area.reads += 1;
        if (refusal) return { status: 400, body: { error: refusal } };
        const keys = request.keys === undefined || request.keys === null ? Object.keys(area.values) : [].concat(request.keys);
        const result = {};
        for (const key of keys) if (key in area.values) result[key] = structuredClone(area.values[key]);
        return { status: 200, body: { result } };
      }
      if (request.method === 'set') {
        const values = request.values;
        let message = isValidWorkflowUpdate(area.record(), values) ? null : 'Invalid workflow update';
        if (!message && area.refuse) message = area.refuse(values[SESSION_KEY]);
        if (message) {
          area.refusals.push({ values, message });
          return { status: 400, body: { error: message } };
        }
        Object.assign(area.values, structuredClone(values));
        area.writes.push(structuredClone(values[SESSION_KEY]));
        return { status: 200, body: { result: null } };
      }
      return { status: 400, body: { error: 'Unauthorized operation' } };
    },
  };
  return area;
}

module.exports = { createSessionArea, initScript, PAGE_API, isValidWorkflowUpdate, SESSION_KEY };
