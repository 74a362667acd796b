// The form-filling flow for the official site. It starts once per page load,
// when the document is parsed, and only after the host has answered once:
// without a working bridge no part is installed and no step runs.
window.addEventListener('DOMContentLoaded', async () => {
  try {
    await rozadoChrome.storage.session.get('rozadoFormFiller');
