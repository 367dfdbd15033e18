(function () {
  "use strict";
  const shell = window.__WEBVIEW_SHELL__;
  if (!shell || Object.prototype.hasOwnProperty.call(shell, "opener")) return;
  Object.defineProperty(shell, "opener", {
    value: Object.freeze({}),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
