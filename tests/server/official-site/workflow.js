'use strict';
// Test mode only: a stand-in for what the official window's init script gives
// the flow. The session area lives here on the server, so it survives the
// page loads of a run, and every write from the page is held to the host's
// rules for the workflow record; a test can add refusals of its own.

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

// The page side: rozadoChrome (and chrome) with storage.session over fetch,
// sendMessage answering the official window's tab, and autoAgree.
// shim: 'full', or 'noChrome' (rozadoChrome alone, as a broken host would give).
function shimScript(shim) {
  return `(() => {
  async function call(request) {
    const response = await fetch('/__test/session', { method: 'POST', body: JSON.stringify(request) });
    const answer = await response.json();
    if (!response.ok) throw answer.error;
    return answer.result;
  }
  const session = {
    get: (keys) => call({ method: 'get', keys }),
    set: (values) => call({ method: 'set', values }),
  };
  const shim = { autoAgree: true, storage: { session }, runtime: { sendMessage: async () => ({ id: 1 }) } };
  globalThis.rozadoChrome = shim;
  ${shim === 'noChrome' ? '' : 'globalThis.chrome = shim;'}
})();
`;
}

function createSessionArea() {
  const area = {
    values: {},
    writes: [], // every accepted record, in order
    refusals: [], // every refused write: { values, message }
    requests: [], // every call of the page: { method, at }
    // (record) => message or null: a refusal the host would make on its own
    refuse: null,
    record: () => area.values[SESSION_KEY],
    setRecord(record) { area.values[SESSION_KEY] = structuredClone(record); },
    removeRecord() { delete area.values[SESSION_KEY]; },
    // request: { method: 'get', keys } | { method: 'set', values } → { status, body }
    handle(request) {
      area.requests.push({ method: request.method, at: Date.now() });
      if (request.method === 'get') {
        const keys = request.keys === undefined ? Object.keys(area.values) : [].concat(request.keys);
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

module.exports = { createSessionArea, shimScript, isValidWorkflowUpdate, SESSION_KEY };
