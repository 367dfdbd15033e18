// The opener's page API, added once under the shell's global object as the member "opener".
(function () {
  "use strict";
  const ipc = window.__WEBVIEW_SHELL_IPC__;
  const shell = window.__WEBVIEW_SHELL__;
  if (!ipc || !shell || Object.prototype.hasOwnProperty.call(shell, "opener")) return;
  const invoke = ipc.invoke;
  function call(command, args) { return invoke("plugin:opener|" + command, args); }
  Object.defineProperty(shell, "opener", {
    value: Object.freeze({
      openUrl: function (url, openWith) {
        return call("open_url", { url: url, with: openWith }).then(function () {});
      },
      openPath: function (path, openWith) {
        return call("open_path", { path: path, with: openWith }).then(function () {});
      },
      revealItemInDir: function (paths) {
        return call("reveal_item_in_dir", { paths: typeof paths === "string" ? [paths] : paths });
      },
    }),
    writable: false,
    enumerable: true,
    configurable: false,
  });
})();
