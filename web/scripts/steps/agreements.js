// Agreements step, on the official notices page: tick every notice and agree.
(() => {
  'use strict';

  async function agreements(data, updateSession) {
    const { checkApplicationNotices, clickableByText, waitFor } = RozadoFormHelpers;
    await checkApplicationNotices();
    await updateSession({ stage: 'itinerary' });
    // Agreeing on the user's behalf is the platform's choice; without it the
    // user presses 同意 and the next page load goes on from the itinerary.
    if (RozadoFormPlatform.autoAgree !== true) return;
    // Exact text: 不同意 and 同意並繼續 are not the agree button.
    const agree = await waitFor(() => clickableByText('同意', true), '同意注意事項');
    agree.click();
  }

  const handlers = globalThis.RozadoFormStepHandlers || (globalThis.RozadoFormStepHandlers = {});
  handlers.agreements = agreements;
})();
