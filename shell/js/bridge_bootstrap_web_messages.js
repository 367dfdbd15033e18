// The page side of the bridge over the engine's web messages (WebView2), between
// bridge_prelude.js and bridge_common.js. The shell adds the whole to the main frame of every
// document before any page script runs. The key stays in the closure; pages reach the bridge only
// through the frozen object bridge_common.js installs, as for the request-scheme bridge.

  if (window !== window.top) return;
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;

  // Captured now, so that later changes to the page's globals cannot intercept calls.
  const post = channel.postMessage.bind(channel);
  const listen = channel.addEventListener.bind(channel);
  const toBase64 = window.btoa.bind(window);
  const fromCharCode = String.fromCharCode;
  const MapCtor = Map;
  const call = Function.prototype.call;

  function base64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += call.apply(fromCharCode, [null].concat(Array.from(bytes.subarray(i, i + 0x8000))));
    }
    return toBase64(text);
  }

  // Calls waiting for their answer, by call number.
  const pending = new MapCtor();
  let nextCall = 1;

  listen("message", function (event) {
    let answer = event.data;
    if (typeof answer === "string") {
      try { answer = parse(answer); } catch (e) { return; }
    }
    if (!answer || typeof answer !== "object") return;
    // A shell event for this document's listeners: the engine delivers it to no other document.
    if (call.call(hasOwn, answer, "event") && !call.call(hasOwn, answer, "id")) {
      window.__WEBVIEW_SHELL_IPC__.deliver(answer);
      return;
    }
    if (!pending.has(answer.id)) return;
    const waiting = pending.get(answer.id);
    pending.delete(answer.id);
    if (call.call(hasOwn, answer, "ok")) waiting.resolve(answer.ok);
    else waiting.reject(call.call(hasOwn, answer, "err") ? answer.err : "invalid answer");
  });

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      const raw = args instanceof ArrayBufferCtor || isView(args);
      let body;
      if (raw) {
        const bytes = args instanceof ArrayBufferCtor ? new Uint8ArrayCtor(args)
                                                      : new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
        body = base64(bytes);
      } else {
        body = stringify(args === undefined ? {} : args);
      }
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      const url = "/" + encode(String(command)) + "?key=" + key + "&kind=" + (raw ? "raw" : "json");
      try {
        // Written out by hand: stringifying an object would consult a toJSON the page may have
        // put on Object.prototype, and hand it the key.
        post('{"id":' + id + ',"url":' + stringify(url) + ',"body":' + stringify(body) + "}");
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }


  // The shell hears of the user's typing (bridge_common.js) as of any other message.
  const reportTyping = post;
