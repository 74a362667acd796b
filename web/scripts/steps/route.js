// Route step, on the official start page: choose the managing office, then
// open the application of the chosen route from that office's list.
(() => {
  'use strict';

  const OFFICE_BUTTON = 'button, input[type=button], input[type=submit]';
  const APPLICATION_LINK_TEXT = '進入申請';

  const rendered = (element) => element.getClientRects().length > 0;

  // Links and labels that merely name an office are not its button.
  function organizationButton(org) {
    return RozadoFormHelpers.byText(org, { exact: true, selector: OFFICE_BUTTON });
  }

  // Every office's list is on the page, the others hidden: only a route text
  // that is shown counts, and its own row (the grandparent) holds its link.
  function applicationLinkForVisibleRoute(route) {
    const { textOf } = RozadoFormHelpers;
    for (const element of document.querySelectorAll('*')) {
      if (textOf(element) !== route || !rendered(element)) continue;
      const grandparent = element.parentElement && element.parentElement.parentElement;
      if (!grandparent) continue;
      const link = Array.from(grandparent.querySelectorAll('a'))
        .find((candidate) => textOf(candidate).includes(APPLICATION_LINK_TEXT));
      if (link) return link;
    }
    return null;
  }

  async function route(data, updateSession) {
    const { waitFor } = RozadoFormHelpers;
    const button = await waitFor(() => organizationButton(data.org), `管理處：${data.org}`);
    button.click();
    const link = await waitFor(() => applicationLinkForVisibleRoute(data.route),
      `${data.org} / ${data.route} 的進入申請連結`);
    // The click leaves the page: the next page load must already find the next stage.
    await updateSession({ stage: 'agreements' });
    link.click();
  }

  const handlers = globalThis.RozadoFormStepHandlers || (globalThis.RozadoFormStepHandlers = {});
  handlers.route = route;
})();
