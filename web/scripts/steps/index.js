// The step map the runner dispatches on: fixed once every step has installed.
(() => {
  'use strict';
  const handlers = globalThis.RozadoFormStepHandlers;
  globalThis.RozadoFormSteps = Object.freeze({
    agreements: handlers.agreements,
    itinerary: handlers.itinerary,
    itineraryDone: handlers.itineraryDone,
    people: handlers.people,
    route: handlers.route,
  });
})();
