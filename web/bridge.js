// The extension-API shim. The page code was written for a browser extension
// (storage areas, runtime messages, tabs); here every such call becomes one
// call of the host's `helper` command. The build puts the validation module in
// front of this text and fills in the settings marked with at-signs.
(function () {
  "use strict";

  const OFFICIAL_ORIGIN = "@OFFICIAL_ORIGIN@";
  const LOCAL_SCHEME = "@LOCAL_SCHEME@";
  const EXTENSION_URL = "desktop-extension://";
  const LOCAL_SENDER = { url: EXTENSION_URL + "pages/" };

  const official = location.origin === OFFICIAL_ORIGIN;
  // Frames never get the shim: a frame the official site embeds must not reach the host.
  if (window.top !== window) return;
  if (!official && ![LOCAL_SCHEME + ":", "http:", "https:"].includes(location.protocol)) return;

  // The official window may not ask the host for routes, so it carries the
  // built-in templates, written in by the build.
  function builtinRoutes() {
    return @BUILTIN_ROUTES@;
  }

  // Looked up at each call: the shell's page API may be set up after this script.
  // A refusal rejects with the host's message string itself.
  function invoke(request) {
    return globalThis.shellPageApi.invokeBridge("helper", { request });
  }

  // Members left undefined stay out of the request, as they would in its JSON.
  function request(members) {
    const result = {};
    for (const key of Object.keys(members)) {
      if (members[key] !== undefined) result[key] = members[key];
    }
    return result;
  }

  function storageArea(area) {
    return {
      get: (keys) => invoke(request({ method: "get", area, keys })),
      set: (values) => invoke(request({ method: "set", area, values })),
      remove: (key) => invoke(request({ method: "remove", area, key })),
      clear: () => invoke({ method: "clear", area }),
      setAccessLevel: () => Promise.resolve(),
    };
  }

  const shim = {
    autoAgree: true,
    storage: {
      local: storageArea("local"),
      session: storageArea("session"),
      onChanged: {
        addListener: (callback) => window.addEventListener("rozado:changed", callback),
      },
    },
    runtime: {
      getURL: (file) => EXTENSION_URL + file,
      getRoutes: () => (official ? Promise.resolve(builtinRoutes()) : invoke({ method: "routesGet" })),
      onMessage: {
        addListener: (callback) => {
          shim.messageHandler = callback;
        },
      },
      // Locally the controller runs in this same page, so a message is a direct
      // call of its listener; the official window only ever asks for its tab.
      sendMessage: (message) => {
        if (official) return invoke({ method: "currentTab" });
        return new Promise((resolve) => shim.messageHandler(message, LOCAL_SENDER, resolve));
      },
    },
    tabs: {
      create: () => invoke({ method: "create" }),
      // There is one official window, so the tab id does not matter.
      update: (id, properties) => invoke(request({ method: "navigate", url: properties ? properties.url : undefined })),
      remove: () => invoke({ method: "close" }),
      reload: () => invoke({ method: "reload" }),
      // The host clears the session itself when the official window goes away.
      onRemoved: { addListener: () => {} },
    },
  };

  globalThis.rozadoChrome = shim;
  globalThis.rozadoDesktop = true;

  if (!official) {
    // The team editor opens in its own window, and https links open in the
    // system browser (if the host allows them); every other link navigates.
    document.addEventListener("click", (event) => {
      const target = event.target;
      const link = target && typeof target.closest === "function" ? target.closest("a") : null;
      if (!link) return;
      const address = link.getAttribute("href");
      if (address === null) return;
      let url;
      try {
        url = new URL(address, document.baseURI);
      } catch {
        return;
      }
      let call;
      if (url.pathname.endsWith("/members.html")) call = { method: "members" };
      else if (url.protocol === "https:") call = { method: "external", url: url.href };
      else return;
      event.preventDefault();
      new Promise((resolve) => resolve(invoke(call))).catch((error) => {
        const status = document.getElementById("status");
        if (status) status.textContent = String(error);
      });
    });
  }

  if (official) {
    globalThis.chrome = shim;
    return;
  }

  // Local bindings: the controller below is the extension's background text,
  // run unchanged against these stand-ins for its globals.
  {
    const chrome = shim;
    const crypto = globalThis.crypto;
    const importScripts = () => {};
    const fetch = () => Promise.resolve({ json: () => invoke({ method: "routesGet" }) });
    // @WORKFLOW_CONTROLLER@
  }
})();
