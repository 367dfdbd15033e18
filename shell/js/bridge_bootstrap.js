// The page side of the bridge. The shell adds it to the top frame of every document before any
// page script runs, with this run's key and the window's label filled in. The key stays in this
// closure; pages reach the bridge only through the frozen object that bridge_common.js, built
// onto the end of this file, installs.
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
  const hasOwn = Object.prototype.hasOwnProperty;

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

