// Itinerary step, on the official route-planning page: team name, days and
// start date, every day's spots, the destination, and on to the party page.
// A day's completion reloads the page, so nothing is kept between page loads:
// each run reads from the page what is done already and goes on from there.
(() => {
  'use strict';

  const VADORO = '玉山國家公園管理處';
  const TAROKO = '太魯閣國家公園管理處';
  const COMPLETION_BUTTON = '#con_btnover, #con_step1_btnover';
  const SCHEDULE_LABEL = '#con_lblSchedule, #con_step1_lblSchedule';
  const ROUTE_PROMPT = '#con_lbRoute, #con_step1_lbRoute';
  const CURRENT_DAY = '[id$="hidnowday"]';
  const DESTINATION = '#con_NpaPlacesInfo';
  const POSTBACK = /__doPostBack\('([^']*)','([^']*)'\)/;
  const SPOT_PAUSE = 1000;

  function variant(org) {
    const isTaroko = org === TAROKO;
    return {
      days: isTaroko ? '#con_step1_sumday' : '#con_sumday',
      startDate: isTaroko ? '#con_step1_applystart' : '#con_applystart',
      teamName: org === VADORO ? '請輸入隊名' : isTaroko ? null : '隊伍名稱',
    };
  }

  const rendered = (element) => element.getClientRects().length > 0;

  // A link whose href is the site's postback call is sent the way that call
  // would send it; anything else is clicked.
  function postbackOf(element) {
    const match = POSTBACK.exec(element.getAttribute('href') || '');
    const form = document.forms.namedItem('form1');
    const target = form && form.querySelector('#__EVENTTARGET');
    const argument = form && form.querySelector('#__EVENTARGUMENT');
    if (!match || !form || !target || !argument) return null;
    return () => {
      target.value = match[1];
      argument.value = match[2];
      HTMLFormElement.prototype.submit.call(form);
    };
  }

  function routeNoticeCheckbox() {
    const { textOf } = RozadoFormHelpers;
    return Array.from(document.querySelectorAll('input[type="checkbox"]')).find((box) => {
      const around = box.closest('label, tr, div');
      return around && textOf(around).includes('已詳閱以下說明');
    });
  }

  // The site counts days from 1. Anything else (empty, 0, not a number, a
  // fraction or a negative) is no day at all and is waited on.
  function currentDay() {
    const field = document.querySelector(CURRENT_DAY);
    const day = field ? Number(field.value) : NaN;
    return Number.isInteger(day) && day >= 1 ? day : null;
  }

  const promptGone = () => {
    const prompt = document.querySelector(ROUTE_PROMPT);
    return !prompt || !rendered(prompt);
  };

  // Tested before the day loop: the page after the last day's completion has
  // no current-day field any more.
  function routeIsComplete(data) {
    const schedule = document.querySelector(SCHEDULE_LABEL);
    const scheduleText = RozadoFormHelpers.textOf(schedule).toLowerCase();
    if (!schedule || !scheduleText) return false;
    if (document.querySelector(COMPLETION_BUTTON)) return false;
    if (!promptGone()) return false;
    const lastDay = data.plan[data.plan.length - 1];
    return lastDay.spots.every((spot) => scheduleText.includes(String(spot).toLowerCase()));
  }

  function spotRadio(spot) {
    const wanted = String(spot).toLowerCase();
    const label = Array.from(document.querySelectorAll('label'))
      .find((candidate) => RozadoFormHelpers.textOf(candidate).toLowerCase().includes(wanted));
    if (!label) return null;
    if (label.htmlFor) return document.getElementById(label.htmlFor);
    return label.querySelector('input[type="radio"]');
  }

  // Returns true when the page is being left (a postback was sent).
  async function planDays(data, updateSession) {
    const { check, sleep, waitFor } = RozadoFormHelpers;
    const firstDay = await waitFor(currentDay, '目前行程天數');
    const lastIndex = data.plan.length - 1;
    for (let dayIndex = firstDay - 1; dayIndex <= lastIndex; dayIndex += 1) {
      const spots = data.plan[dayIndex].spots;
      for (let i = 0; i < spots.length; i += 1) {
        const spot = spots[i];
        console.log(`day ${dayIndex + 1}: selecting ${spot}`);
        await check(() => spotRadio(spot), spot);
        // The site replaces the choices after each click.
        if (i < spots.length - 1) await sleep(SPOT_PAUSE);
      }
      console.log(`day ${dayIndex + 1}: completing route`);
      const button = await waitFor(() => document.querySelector(COMPLETION_BUTTON), '完成路線');
      const submit = postbackOf(button);
      if (submit) {
        // Only the last day moves the stage on; an earlier day's reload
        // resumes at the day the site then shows.
        if (dayIndex === lastIndex) await updateSession({ stage: 'itineraryDone' });
        submit();
        return true;
      }
      button.click();
      if (dayIndex < lastIndex) {
        await waitFor(() => {
          const day = currentDay();
          return day !== null && day - 1 > dayIndex;
        }, `第${dayIndex + 2}天行程`);
      } else {
        await waitFor(promptGone, '完成路線');
      }
    }
    return false;
  }

  async function toPeople(data, updateSession) {
    const { clickableByText, select, waitFor } = RozadoFormHelpers;
    if (data.destination) {
      await select(() => document.querySelector(DESTINATION), data.destination, '目的地');
    }
    console.log('continuing to people form');
    await updateSession({ stage: 'people' });
    const next = await waitFor(() => clickableByText('下一步', false), '下一步');
    const submit = postbackOf(next);
    if (submit) submit();
    else next.click();
  }

  async function itinerary(data, updateSession) {
    const { inputByText, select, setValue, waitFor } = RozadoFormHelpers;
    const selectors = variant(data.org);
    console.log(`itinerary started (${data.startDate}, ${data.numOfDays} days)`);

    const notice = routeNoticeCheckbox();
    if (notice && !notice.checked) notice.click();

    // Changing these after a day's postback resets the site's route: set them
    // only while they do not both hold the wanted values.
    const days = document.querySelector(selectors.days);
    const start = document.querySelector(selectors.startDate);
    const configured = !!days && !!start && days.value === String(data.numOfDays) && start.value === data.startDate;
    if (!configured) {
      if (selectors.teamName) {
        const field = await waitFor(() => inputByText(selectors.teamName), '隊伍名稱');
        setValue(field, `${data.teamName}-${data.startDate}`);
      }
      await select(() => document.querySelector(selectors.days), data.numOfDays, '行程天數');
      await select(() => document.querySelector(selectors.startDate), data.startDate, '入園日期');
    }

    if (!routeIsComplete(data) && await planDays(data, updateSession)) return;
    await toPeople(data, updateSession);
  }

  // The last day's postback reloads the page before the destination can be
  // chosen; this page load does the rest.
  async function itineraryDone(data, updateSession) {
    await toPeople(data, updateSession);
  }

  const handlers = globalThis.RozadoFormStepHandlers || (globalThis.RozadoFormStepHandlers = {});
  handlers.itinerary = itinerary;
  handlers.itineraryDone = itineraryDone;
})();
