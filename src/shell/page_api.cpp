#include "shell/page_api.h"

namespace qv::shell {

// The two worlds hand each other strings only: a string crosses from one
// world to the other as it is, while an object would be copied or not arrive.
// A call goes to the bridge as "<id> <call JSON>". Its answer comes back in
// two events, one right after the other: "qv-shell:answer" with "<id>+" or
// "<id>-", then "qv-shell:answer-text" with the answer's JSON text or the
// message, the very string the host's reply made (joined to the id, a party's
// text would be copied once more). The answer's JSON text is the host's own;
// it is parsed once, here, into the value the promise resolves with. An error
// rejects with the plain message string (never an Error object). The built-ins
// it uses are taken before any page script can replace them.
const std::string_view page_api_main_world = R"js((() => {
  if (window.top !== window) return;
  const doc = document;
  // uncurry(f)(self, ...args) is f.call(self, ...args), without looking up call later.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const listen = uncurry(EventTarget.prototype.addEventListener);
  const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  const slice = uncurry(String.prototype.slice);
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const Custom = CustomEvent;
  const StringOf = String;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const pending = new Map();
  let next = 0;
  // The call the next answer text settles, and how.
  let answering = null;
  listen(doc, 'qv-shell:answer', (event) => {
    answering = null;
    const head = event.detail;
    if (typeof head !== 'string' || head.length < 2) return;
    const sign = head[head.length - 1];
    if (sign !== '+' && sign !== '-') return;
    for (let at = 0; at < head.length - 1; at++) if (head[at] < '0' || head[at] > '9') return;
    const id = +slice(head, 0, head.length - 1);
    const settle = mapGet(pending, id);
    if (settle) answering = { id, settle, ok: sign === '+' };
  });
  listen(doc, 'qv-shell:answer-text', (event) => {
    const call = answering;
    answering = null;
    const body = event.detail;
    if (!call || typeof body !== 'string') return;
    mapDelete(pending, call.id);
    if (call.ok) {
      let value;
      try { value = parse(body); } catch (e) { call.settle.reject(StringOf(e)); return; }
      call.settle.resolve(value);
    } else {
      call.settle.reject(body);
    }
  });
  const invokeBridge = (command, args) => new PromiseCtor((resolve, reject) => {
    let text;
    try {
      text = stringify({ command: StringOf(command), args: args === undefined ? {} : args });
    } catch (e) {
      reject(StringOf(e));
      return;
    }
    const id = ++next;
    mapSet(pending, id, { resolve, reject });
    dispatch(doc, new Custom('qv-shell:call', { detail: id + ' ' + text }));
  });
  Object.defineProperty(window, 'shellPageApi', {
    value: Object.freeze({ invokeBridge }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

// The call's JSON text goes to the host as it came, unread: the host reads the
// command and its arguments; this world needs only the id in front of it.
const std::string_view page_api_bridge_world = R"js((() => {
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.qvInvoke;
  const answer = (id, sign, text) => {
    document.dispatchEvent(new CustomEvent('qv-shell:answer', { detail: id + sign }));
    document.dispatchEvent(new CustomEvent('qv-shell:answer-text', { detail: text }));
  };
  document.addEventListener('qv-shell:call', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const space = text.indexOf(' ');
    const id = text.slice(0, space);
    if (space <= 0 || !/^[0-9]+$/.test(id)) return;
    handler.postMessage(text.slice(space + 1)).then(
      (value) => answer(id, '+', typeof value === 'string' ? value : String(value)),
      (error) => answer(id, '-', error && error.message !== undefined ? String(error.message) : String(error)));
  });
})();
)js";

}  // namespace qv::shell
