// The flow's toolkit for the official site's pages: find elements by their
// visible text, wait for what the site renders late, set values so that the
// site's own scripts see the change, and tick the official notices.
// Every failure is an Error whose message is the whole text the user sees.
(() => {
  'use strict';

  const DEFAULT_DELAY = 500;
  const POLL_INTERVAL = 200;
  const DEFAULT_TIMEOUT = 15000;
  const CLICKABLE = 'button, a, input[type=button], input[type=submit], label';
  const FORM_CONTROL = 'input, textarea, select';
  const CHECKBOX = 'input[type="checkbox"]';
  const NOTICES_TEXT = '須先點閱以下說明後，始可進行後續之申請作業';
  const NOTICES_DESCRIPTION = '申請注意事項頁面';
  const START_DATE_DESCRIPTION = '入園日期';
  const DATE_VALUE = /^\d{4}-\d{2}-\d{2}$/;

  function sleep(milliseconds = DEFAULT_DELAY) {
    return new Promise((resolve) => setTimeout(resolve, milliseconds));
  }

  // Polls by timer only, so the site's scripts keep running between two calls.
  // The deadline is tested before each call: a getter is never called after it.
  async function waitFor(getElement, description, timeout = DEFAULT_TIMEOUT) {
    const start = Date.now();
    while (Date.now() - start < timeout) {
      const result = getElement();
      if (result) return result;
      await sleep(POLL_INTERVAL);
    }
    throw new Error(`找不到：${description}`);
  }

  // What a person reads on the element: its text with white space collapsed,
  // else an input's value, else its aria-label or title.
  function textOf(element) {
    if (!element) return '';
    const text = String(element.textContent || '').replace(/\s+/g, ' ').trim();
    if (text) return text;
    if (typeof element.value === 'string') {
      const value = element.value.trim();
      if (value) return value;
    }
    if (element.ariaLabel) return element.ariaLabel;
    if (element.title) return element.title;
    return '';
  }

  // With the defaults this finds the outermost element holding the phrase,
  // the root element whenever the page holds it anywhere: callers use that as
  // "does the page say this".
  function byText(text, { exact = false, selector = '*' } = {}) {
    for (const element of document.querySelectorAll(selector)) {
      const elementText = textOf(element);
      if (exact ? elementText === text : elementText.includes(text)) return element;
    }
    return null;
  }

  function clickableByText(text, exact = false) {
    return byText(text, { exact, selector: CLICKABLE });
  }

  // A matching label decides alone, even when it leads nowhere: falling
  // through to placeholders could fill a control the label did not mean.
  function inputByText(text) {
    const label = Array.from(document.querySelectorAll('label')).find((candidate) => textOf(candidate).includes(text));
    if (label) {
      if (label.htmlFor) {
        const target = document.getElementById(label.htmlFor);
        if (target) return target;
      }
      return label.querySelector(FORM_CONTROL);
    }
    const named = (value) => typeof value === 'string' && value !== '' && value.includes(text);
    return Array.from(document.querySelectorAll(FORM_CONTROL)).find((control) =>
      named(control.placeholder) || named(control.ariaLabel) || named(control.title) || named(control.name)) || null;
  }

  function input(id, fallbackText) {
    const element = document.querySelector(id);
    if (element) return element;
    return fallbackText ? inputByText(fallbackText) : null;
  }

  // The site's scripts (and frameworks that track values) hook the element's
  // own value property, so the value goes through the prototype's setter and
  // the events a person's typing would fire follow.
  function setValue(element, value) {
    if (element === null || element === undefined) throw new Error('Missing form field');
    let prototype = HTMLInputElement.prototype;
    if (element instanceof HTMLSelectElement) prototype = HTMLSelectElement.prototype;
    else if (element instanceof HTMLTextAreaElement) prototype = HTMLTextAreaElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(prototype, 'value');
    const text = value === null || value === undefined ? '' : value;
    if (descriptor && descriptor.set) descriptor.set.call(element, text);
    else element.value = text;
    element.dispatchEvent(new Event('input', { bubbles: true, cancelable: false }));
    element.dispatchEvent(new Event('change', { bubbles: true, cancelable: false }));
  }

  function resolveElement(elementOrGetter) {
    return typeof elementOrGetter === 'function' ? elementOrGetter() : elementOrGetter;
  }

  const fold = (text) => text.replaceAll('台', '臺');

  async function select(elementOrGetter, value, description) {
    const wanted = String(value);
    const folded = fold(wanted);
    const { element, option } = await waitFor(() => {
      const element = resolveElement(elementOrGetter);
      if (!element || !element.options) return null;
      const options = Array.from(element.options);
      const option = options.find((candidate) => {
        const text = textOf(candidate);
        return candidate.value === wanted || text === wanted || fold(text) === folded;
      });
      if (!option) {
        // The site offers only some dates: name them rather than time out.
        if (description === START_DATE_DESCRIPTION) {
          const days = options.filter((candidate) => !candidate.disabled && DATE_VALUE.test(candidate.value))
            .map((candidate) => candidate.value).sort();
          if (days.length) {
            throw new Error(`入園日期 ${value} 不在官方目前可選日期內（${days[0]} 至 ${days.at(-1)}），請更改日期後重試。`);
          }
        }
        return null;
      }
      return option.disabled ? null : { element, option };
    }, `${description} / ${value}`);
    setValue(element, option.value);
    await sleep(DEFAULT_DELAY);
  }

  async function check(elementOrGetter, description) {
    const element = await waitFor(() => resolveElement(elementOrGetter), description);
    if (!element.checked) element.click();
  }

  async function checkApplicationNotices() {
    await waitFor(() => byText(NOTICES_TEXT), NOTICES_DESCRIPTION);
    const boxes = Array.from(document.querySelectorAll(CHECKBOX)).filter((box) => box.getClientRects().length > 0);
    if (!boxes.length) throw new Error('注意事項頁面找不到可勾選的核取方塊，已停止填表。');
    // Read each box's state when its turn comes: a click may open the next one.
    for (const box of boxes) {
      if (box.checked) continue;
      if (box.disabled) throw new Error('注意事項尚未開放勾選，請先在官方頁面點閱相關說明後再繼續。');
      box.click();
    }
    return boxes.length;
  }

  globalThis.RozadoFormHelpers = {
    sleep,
    waitFor,
    textOf,
    byText,
    clickableByText,
    inputByText,
    input,
    setValue,
    select,
    check,
    checkApplicationNotices,
  };
})();
