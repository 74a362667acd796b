'use strict';
const fs = require('node:fs');
const nodePath = require('node:path');
// The fake official site: plays the official permit site's application pages
// closely enough for the form-filling flow to meet every path it knows, and
// keeps every form post it receives so that tests can see what was filled.
// It is a mount of the test HTTPS server: async (req, res, body) => handled.
//
// Pages: /apply_1.aspx (offices and route lists), /apply_1_2.aspx (notices),
// /apply_2.aspx (route planning), /apply_3.aspx (party), /apply_4.aspx
// (confirmation). One visitor at a time: the site keeps one run's state.
//
// Test mode (options.test, for tests that run the flow in a plain browser):
// every page's head carries what the official window gets from the host, the
// official init script made of the build's shim and flow, and a stand-in for
// the shell's page API that brings the shim's helper calls to /__test/host,
// where the session area and the host's checks live (see workflow.js).
const { ROUTES, PAGE_VARIANTS, variantOf } = require('./variants');
const { startPage } = require('./start-page');
const { noticesPage, NOTICES_REQUIRED } = require('./notices-page');
const { itineraryPage, scheduleText } = require('./itinerary-page');
const { partyPage, readParty, partyProblem } = require('./party-page');
const { confirmPage } = require('./confirm-page');
const { createSessionArea, initScript, PAGE_API } = require('./workflow');

// Where the site is served: the test build's official origin.
const ORIGIN = 'https://localhost';

// Start dates the site offers by default: 40 days from tomorrow, every
// seventh of them full (shown, not selectable).
function defaultDates(from = new Date()) {
  return Array.from({ length: 40 }, (_, i) => {
    const day = new Date(Date.UTC(from.getUTCFullYear(), from.getUTCMonth(), from.getUTCDate() + 1 + i));
    return { date: day.toISOString().slice(0, 10), full: i % 7 === 6 };
  });
}

// options:
//   test: { out: the build's folder of assembled scripts (engine.js,
//     official-bridge.js), page: 'official' (the init script as the host
//     makes it), 'bare' (the flow alone, no shim: a broken init script) or
//     'noChrome' (the init script, then the page removes chrome);
//     autoAgree: false makes the shim leave the notices' 同意 to the user }
//   dates: [{ date, full }]      the start dates offered
//   delays: how late the site renders, in ms: { list (an office's routes,
//     150), options (days and dates on the first load, 300), choices (the
//     next spot radios, 250), update (a day completed in the page, 300),
//     districts (after a county, 200), rows (the member rows after their tab,
//     600), added (a row added in the page by its button, 0; negative: never) };
//     0 renders at once
//   noticesLocked: the second notice never opens
//   noticesRepeat: how many times 同意 brings the notices back first
//   completion: 'postback' (a day's completion reloads) | 'click' (in-page update)
//   addMember: 'postback' | 'click'
//   consentDisabled: the party page's consent cannot be ticked
//   consentStuck: the party page's consent box refuses every click
//   partyMarkup: 'fallbacks' leaves out the party page's ids that only the
//     flow's fallbacks can stand in for (FALLBACK_ONLY in variants.js)
//   partyWithout: controls left out of the party page altogether, by block
//     and key: "leader_contactname", "stay_name" and the like
//   partyRepeat: how many times the next button brings the party page back
//   humanCheck: the URL of the human check's frame on the confirmation page
//     (a page of another host, as the real check is); none by default
//   routeId: the route whose pages the site shows before one is opened from
//     the start page (for runs that begin on a later page)
//   pageVariant: the name of a page variant (PAGE_VARIANTS in variants.js)
function createOfficialSite(options = {}) {
  if (options.pageVariant && !PAGE_VARIANTS[options.pageVariant]) throw new Error(`no page variant ${options.pageVariant}`);
  const site = {
    completion: 'postback', addMember: 'postback', noticesRepeat: 0, partyRepeat: 0, ...options,
    delays: { list: 150, options: 300, choices: 250, update: 300, districts: 200, rows: 600, added: 0, ...options.delays },
    dates: options.dates || defaultDates(),
    pages: { notices: {}, itinerary: {}, confirm: {}, ...PAGE_VARIANTS[options.pageVariant] },
  };
  const test = options.test ? { page: 'official', ...options.test } : null;
  const session = createSessionArea();
  const posts = []; // { path, fields, at }
  const loads = []; // { method, path, at }: every page the site served
  const freshRun = () => ({ routeId: site.routeId || null, noticesShown: 0 });
  let state = freshRun();

  const head = () => {
    if (!test) return '';
    if (test.page === 'bare') return '<script src="/__test/engine.js"></script>';
    const scripts = '<script src="/__test/page-api.js"></script><script src="/__test/init.js"></script>';
    if (test.page === 'noChrome') return `${scripts}<script>delete globalThis.chrome;</script>`;
    if (test.autoAgree === false) return `${scripts}<script>rozadoChrome.autoAgree = false;</script>`;
    return scripts;
  };
  const route = () => ROUTES.find((r) => r.id === state.routeId) || ROUTES[0];
  const variant = () => variantOf(route().org);

  function send(res, status, type, text, headers = {}) {
    res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', ...headers });
    res.end(text);
  }
  const html = (res, text) => send(res, 200, 'text/html; charset=utf-8', text);
  const redirect = (res, location) => send(res, 302, 'text/plain', '', { location });

  function freshItinerary() {
    state.itinerary = { values: {}, firstLoad: true, day: 1, schedule: [], complete: false, message: '', resets: 0,
      repeatedDays: 0, repeatedNext: 0 };
  }
  function freshParty() {
    state.party = { values: {}, rows: 0, message: '', sexPostbacks: 0, shown: 0 };
  }
  const itineraryHtml = () => itineraryPage({ ...state.itinerary, variant: variant(), route: route() },
    { ...site, head: head() });
  const partyHtml = () => partyPage({ ...state.party, variant: variant() }, { ...site, head: head() });

  function postItinerary(res, fields) {
    const it = state.itinerary;
    const { name: N } = variant().step1;
    const target = fields.__EVENTTARGET || '';
    const days = Number(fields[`${N}sumday`]);
    const date = fields[`${N}applystart`];
    it.firstLoad = false;
    it.message = '';
    if (target === `${N}btnover`) {
      // Days or date changed after the planning began: the site starts over.
      if (fields[`${N}hidReset`] === '1' || (it.schedule.length && (it.days !== days || it.date !== date))) {
        it.schedule = [];
        it.day = 1;
        it.resets += 1;
      }
      it.days = days;
      it.date = date;
      let picks = [];
      try { picks = JSON.parse(fields[`${N}hidPicks`] || '[]'); } catch { /* nothing picked */ }
      if (!picks.length) it.message = '請先點選行程地點';
      else if (!days) it.message = '請選擇行程天數';
      else if (it.repeatedDays < (site.pages.itinerary.dayRepeat || 0)) {
        it.repeatedDays += 1;
        it.message = '系統忙碌中，請重新點選';
      } else {
        it.schedule[it.day - 1] = picks;
        it.day += 1;
        it.complete = it.day > days;
      }
      it.values = fields;
      if (fields.__ASYNCPOST === 'true') {
        return send(res, 200, 'application/json', JSON.stringify({ day: it.day, complete: it.complete, schedule: scheduleText(it.schedule) }));
      }
      return html(res, itineraryHtml());
    }
    it.values = fields;
    if (target === 'ctl00$con$btnNext' || fields[`${N}btnNext`] !== undefined) {
      const problems = [];
      if (!fields[`${N}chkRead`]) problems.push('請勾選已詳閱說明');
      if (!it.complete) problems.push('請先完成路線規劃');
      if (!days || !date) problems.push('請選擇行程天數與入園日期');
      if (!problems.length && it.repeatedNext >= (site.pages.itinerary.nextRepeat || 0)) return redirect(res, '/apply_3.aspx');
      if (!problems.length) it.repeatedNext += 1;
      it.message = problems.length ? problems.join('；') : '系統忙碌中，請重新送出';
    }
    return html(res, itineraryHtml());
  }

  function postParty(res, fields) {
    const party = state.party;
    const { name: N } = variant().step2;
    const target = fields.__EVENTTARGET || '';
    party.values = fields;
    party.message = '';
    if (target === `${N}btnAddMember`) party.rows += 1;
    else if (/\$member_sex$/.test(target)) party.sexPostbacks += 1;
    else if (target === 'ctl00$con$btnToStep31' || target === 'ctl00$con$step2$bt_Next_D') {
      const problem = partyProblem(readParty(fields, variant()));
      if (!problem && party.shown >= site.partyRepeat) {
        state.confirmed = readParty(fields, variant());
        return redirect(res, '/apply_4.aspx');
      }
      party.shown += 1;
      party.message = problem || '系統忙碌中，請重新送出';
    }
    return html(res, partyHtml());
  }

  async function handler(req, res, body) {
    const url = new URL(req.url, 'https://localhost');
    const path = url.pathname;
    const text = body ? body.toString('utf8') : '';

    if (path.startsWith('/__test/')) {
      if (!test) return false;
      if (path === '/__test/page-api.js') {
        send(res, 200, 'text/javascript', PAGE_API);
      } else if (path === '/__test/init.js') {
        send(res, 200, 'text/javascript', initScript(test.out, ORIGIN));
      } else if (path === '/__test/engine.js') {
        send(res, 200, 'text/javascript', fs.readFileSync(nodePath.join(test.out, 'engine.js')));
      } else if (path === '/__test/host' && req.method === 'POST') {
        let call;
        try { call = JSON.parse(text); } catch { call = {}; }
        const { status, body: answer } = session.handle(call);
        send(res, status, 'application/json', JSON.stringify(answer));
      } else {
        return false;
      }
      return true;
    }

    const pages = ['/apply_1.aspx', '/apply_1_2.aspx', '/apply_2.aspx', '/apply_3.aspx', '/apply_4.aspx'];
    if (!pages.includes(path)) return false;
    loads.push({ method: req.method, path, at: Date.now() });
    let fields = {};
    if (req.method === 'POST') {
      fields = Object.fromEntries(new URLSearchParams(text));
      posts.push({ path, fields, at: Date.now() });
    }

    if (path === '/apply_1.aspx') {
      state = freshRun();
      html(res, startPage({ head: head(), delays: site.delays }));
    } else if (path === '/apply_1_2.aspx') {
      if (req.method === 'GET') {
        state.routeId = url.searchParams.get('route') || state.routeId;
        html(res, noticesPage({ head: head(), locked: site.noticesLocked, routeId: state.routeId, ...site.pages.notices }));
      } else if (fields['ctl00$con$btnAgree'] !== undefined) {
        const ticked = NOTICES_REQUIRED.every((name) => fields[name] === 'on');
        if (ticked && state.noticesShown >= site.noticesRepeat) {
          redirect(res, '/apply_2.aspx');
        } else {
          state.noticesShown += 1;
          html(res, noticesPage({ head: head(), locked: site.noticesLocked, routeId: state.routeId, ...site.pages.notices,
            message: ticked ? '注意事項已更新，請重新閱讀並勾選' : '請勾選全部注意事項' }));
        }
      } else {
        redirect(res, '/apply_1.aspx');
      }
    } else if (path === '/apply_2.aspx') {
      if (req.method === 'GET' || !state.itinerary) freshItinerary();
      if (req.method === 'GET') html(res, itineraryHtml());
      else postItinerary(res, fields);
    } else if (path === '/apply_3.aspx') {
      if (req.method === 'GET' || !state.party) freshParty();
      if (req.method === 'GET') html(res, partyHtml());
      else postParty(res, fields);
    } else {
      html(res, confirmPage({ head: head(), party: state.confirmed || readParty({}, variant()), humanCheck: site.humanCheck,
        ...site.pages.confirm }));
    }
    return true;
  }

  return {
    handler,
    posts,
    loads,
    session,
    options: site,
    // The route the visitor opened, and the site's own view of the run.
    state: () => state,
    // The party in the last post of the party page that reached the confirmation page.
    confirmedParty: () => state.confirmed || null,
    lastPost: (path) => [...posts].reverse().find((post) => post.path === path) || null,
    readParty: (fields) => readParty(fields, variant()),
  };
}

module.exports = { createOfficialSite, defaultDates };
