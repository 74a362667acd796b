#include "shell/page_api.h"

namespace qv::shell {

// The page's promise resolves with the answer's JSON value, or rejects with the
// plain error text (never an Error object). The built-ins it uses are taken
// before any page script can replace them.
const std::string_view page_api_main_world = R"js((() => {
  if (window.top !== window) return;
  const doc = document;
  const listen = EventTarget.prototype.addEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const pending = new Map();
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  let next = 0;
  listen.call(doc, 'qv-shell:answer', (event) => {
    let answer;
    try { answer = parse(event.detail); } catch (e) { return; }
    const call = mapGet.call(pending, answer && answer.id);
    if (!call) return;
    mapDelete.call(pending, answer.id);
    if (answer.ok) {
      let value;
      try { value = parse(answer.value); } catch (e) { call.reject(String(e)); return; }
      call.resolve(value);
    } else {
      call.reject(String(answer.value));
    }
  });
  const invokeBridge = (command, args) => new PromiseCtor((resolve, reject) => {
    let text;
    try {
      text = stringify({ id: ++next, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      reject(String(e));
      return;
    }
    mapSet.call(pending, next, { resolve, reject });
    dispatch.call(doc, new Custom('qv-shell:call', { detail: text }));
  });
  Object.defineProperty(window, 'shellPageApi', {
    value: Object.freeze({ invokeBridge }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

const std::string_view page_api_bridge_world = R"js((() => {
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.qvInvoke;
  const answer = (id, ok, value) => {
    document.dispatchEvent(new CustomEvent('qv-shell:answer', { detail: JSON.stringify({ id, ok, value }) }));
  };
  document.addEventListener('qv-shell:call', (event) => {
    if (typeof event.detail !== 'string') return;
    let id;
    try { id = JSON.parse(event.detail).id; } catch (e) { return; }
    handler.postMessage(event.detail).then(
      (value) => answer(id, true, value),
      (error) => answer(id, false, error && error.message !== undefined ? error.message : String(error)));
  });
})();
)js";

}  // namespace qv::shell
