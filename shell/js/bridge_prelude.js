// The start every bridge transport shares; the build puts it before the transport's script and
// bridge_common.js after it. The closure holds this run's key and the window's label (filled in by
// the shell), a second copy of the bridge stays out, and the globals every transport's calls use
// are captured now, before any page script runs, so that a page cannot intercept them later.
(function (key, windowLabel) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__WEBVIEW_SHELL_IPC__")) return;
  const apply = Reflect.apply;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const Uint8ArrayCtor = Uint8Array;
  const isView = ArrayBuffer.isView;
  const ArrayBufferCtor = ArrayBuffer;
  const PromiseCtor = Promise;
  const hasOwn = Object.prototype.hasOwnProperty;

