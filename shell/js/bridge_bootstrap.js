// The page side of the bridge. The shell adds it to the top frame of every document before any
// page script runs, with this run's key and the window's label filled in. The key stays in this
// closure; pages reach the bridge only through the frozen object installed below.
(function (key, windowLabel) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__WEBVIEW_SHELL_IPC__")) return;

  // Everything a call uses is captured now, before any page script runs, and called through
  // Reflect.apply: a page that later replaces a prototype's method (a promise's then, a response's
  // json ...) or adds a getter must never be handed the request, whose address holds the key. The
  // request goes by XMLHttpRequest rather than fetch for the same reason: resolving fetch's promise
  // with its response asks the response for a "then", a property any page can define.
  const apply = Reflect.apply;
  const getOwnDescriptor = Object.getOwnPropertyDescriptor;
  const XhrCtor = XMLHttpRequest;
  const xhrOpen = XhrCtor.prototype.open;
  const xhrSend = XhrCtor.prototype.send;
  const xhrStatus = getOwnDescriptor(XhrCtor.prototype, "status").get;
  const xhrResponseText = getOwnDescriptor(XhrCtor.prototype, "responseText").get;
  const listen = EventTarget.prototype.addEventListener;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const StringCtor = String;
  const Uint8ArrayCtor = Uint8Array;
  const isView = ArrayBuffer.isView;
  const ArrayBufferCtor = ArrayBuffer;
  const PromiseCtor = Promise;
  const TypeErrorCtor = TypeError;
  const MapCtor = Map;
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;
  const arrayFrom = Array.from;
  const hasOwn = Object.prototype.hasOwnProperty;
  const later = setTimeout;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      const raw = args instanceof ArrayBufferCtor || isView(args);
      const body = raw ? (args instanceof ArrayBufferCtor ? new Uint8ArrayCtor(args) : args)
                       : stringify(args === undefined ? {} : args);
      const url = "wvshell-ipc://localhost/" + encode(StringCtor(command)) + "?key=" + key +
                  "&kind=" + (raw ? "raw" : "json");
      const request = new XhrCtor();
      apply(listen, request, ["loadend", function () {
        // A call the shell drops gets no answer: a network error, status 0.
        if (apply(xhrStatus, request, []) === 0) {
          reject(new TypeErrorCtor("the bridge did not answer"));
          return;
        }
        let answer;
        try {
          answer = parse(apply(xhrResponseText, request, []));
        } catch (error) {
          reject("invalid answer");
          return;
        }
        if (answer && apply(hasOwn, answer, ["ok"])) resolve(answer.ok);
        else reject(answer && apply(hasOwn, answer, ["err"]) ? answer.err : "invalid answer");
      }]);
      try {
        apply(xhrOpen, request, ["POST", url, true]);
        apply(xhrSend, request, [body]);
      } catch (error) {
        reject(error);
      }
    });
  }

  // Event listeners by event name, then by handler id.
  const listeners = new MapCtor();
  let nextHandler = 1;
  function addListener(event, callback) {
    const id = nextHandler++;
    if (!apply(mapHas, listeners, [event])) apply(mapSet, listeners, [event, new MapCtor()]);
    apply(mapSet, apply(mapGet, listeners, [event]), [id, callback]);
    return id;
  }
  function removeListener(event, id) {
    const forEvent = apply(mapGet, listeners, [event]);
    if (forEvent) apply(mapDelete, forEvent, [id]);
  }
  function deliver(message) {
    const forEvent = apply(mapGet, listeners, [message.event]);
    if (!forEvent) return;
    for (const [id, callback] of arrayFrom(forEvent)) {
      try {
        callback({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        later(function () { throw error; });
      }
    }
  }

  defineProperty(window, "__WEBVIEW_SHELL_IPC__", {
    value: freeze({ invoke, addListener, removeListener, deliver, windowLabel }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})(@KEY@, @WINDOW_LABEL@);
