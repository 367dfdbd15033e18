// The page side of the bridge. The shell adds it to the top frame of every document before any
// page script runs, with this run's key and the window's label filled in. The key stays in this
// closure; pages reach the bridge only through the frozen object installed below.
(function (key, windowLabel) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__WEBVIEW_SHELL_IPC__")) return;

  // Captured now, so that later changes to the page's globals cannot intercept calls.
  const fetchFn = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const Uint8ArrayCtor = Uint8Array;
  const isView = ArrayBuffer.isView;
  const ArrayBufferCtor = ArrayBuffer;
  const MapCtor = Map;

  function invoke(command, args) {
    const raw = args instanceof ArrayBufferCtor || isView(args);
    const body = raw ? (args instanceof ArrayBufferCtor ? new Uint8ArrayCtor(args) : args)
                     : stringify(args === undefined ? {} : args);
    const url = "wvshell-ipc://localhost/" + encode(String(command)) + "?key=" + key +
                "&kind=" + (raw ? "raw" : "json");
    return fetchFn(url, { method: "POST", body: body, cache: "no-store", credentials: "omit" })
      .then(function (response) { return response.json(); })
      .then(function (answer) {
        if (answer && Object.prototype.hasOwnProperty.call(answer, "ok")) return answer.ok;
        throw answer ? answer.err : "invalid answer";
      });
  }

  // Event listeners by event name, then by handler id.
  const listeners = new MapCtor();
  let nextHandler = 1;
  function addListener(event, callback) {
    const id = nextHandler++;
    if (!listeners.has(event)) listeners.set(event, new MapCtor());
    listeners.get(event).set(id, callback);
    return id;
  }
  function removeListener(event, id) {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
  }
  function deliver(message) {
    const forEvent = listeners.get(message.event);
    if (!forEvent) return;
    for (const [id, callback] of Array.from(forEvent)) {
      try {
        callback({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    }
  }

  Object.defineProperty(window, "__WEBVIEW_SHELL_IPC__", {
    value: Object.freeze({ invoke, addListener, removeListener, deliver, windowLabel }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})(@KEY@, @WINDOW_LABEL@);
