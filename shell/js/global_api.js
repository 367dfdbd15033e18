(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__WEBVIEW_SHELL__")) return;
  const libraries = {};
  for (const name of ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray",
                      "webview", "webviewWindow", "window"]) {
    libraries[name] = Object.freeze({});
  }
  Object.defineProperty(window, "__WEBVIEW_SHELL__", {
    value: libraries,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
