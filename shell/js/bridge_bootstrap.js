// The page side of the bridge over the shell's own request scheme (WebKitGTK), between
// bridge_prelude.js and bridge_common.js. The shell adds the whole to the top frame of every
// document before any page script runs. The key stays in the closure; pages reach the bridge only
// through the frozen object bridge_common.js installs.

  // Everything a call uses is captured now and called through Reflect.apply: a page that later
  // replaces a prototype's method (a promise's then, a response's json ...) or adds a getter must
  // never be handed the request, whose address holds the key. The request goes by XMLHttpRequest
  // rather than fetch for the same reason: resolving fetch's promise with its response asks the
  // response for a "then", a property any page can define.
  const getOwnDescriptor = Object.getOwnPropertyDescriptor;
  const XhrCtor = XMLHttpRequest;
  const xhrOpen = XhrCtor.prototype.open;
  const xhrSend = XhrCtor.prototype.send;
  const xhrStatus = getOwnDescriptor(XhrCtor.prototype, "status").get;
  const xhrResponseText = getOwnDescriptor(XhrCtor.prototype, "responseText").get;
  const listen = EventTarget.prototype.addEventListener;
  const StringCtor = String;
  const TypeErrorCtor = TypeError;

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

