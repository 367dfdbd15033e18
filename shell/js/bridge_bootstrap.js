// The page side of the bridge over the shell's own request scheme (WebKitGTK), between
// bridge_prelude.js and bridge_common.js. The shell adds the whole to the top frame of every
// document before any page script runs. The key stays in the closure; pages reach the bridge only
// through the frozen object bridge_common.js installs.

  // Everything a call uses is captured now and called through Reflect.apply: a page that later
  // replaces a prototype's method (a promise's then, a response's text ...) or adds a getter must
  // never be handed the response, whose address holds the key.
  //
  // The request goes by fetch, which lets go of its body once the answer is in (an XMLHttpRequest
  // keeps its body until the collector takes the request object), and a waiting call holds nothing
  // of its arguments. What outlives a collection the engine makes while a call waits is freed only
  // by a full one, which an idle page may not see for a long while: a page's refused calls would
  // keep what they carried.
  const fetchRequest = fetch;
  const ResponseProto = Response.prototype;
  const responseText = ResponseProto.text;
  const defineProperty = Object.defineProperty;
  const StringCtor = String;
  const promiseReject = Promise.reject;
  const TypeErrorCtor = TypeError;

  // Resolving fetch's promise with its response asks the response for a "then". Found here, it is
  // never looked up on Object.prototype, where a page could define a getter and be handed the
  // response; a page cannot replace it.
  defineProperty(ResponseProto, "then", { value: undefined, writable: false, enumerable: false, configurable: false });

  // An engine promise about to be awaited. Awaiting asks a promise for its "constructor", which a
  // getter on Promise.prototype could answer with the promise in hand, and so reach its value; the
  // promise's own property answers first.
  function own(promise) {
    defineProperty(promise, "constructor", { value: PromiseCtor });
    return promise;
  }

  // Waits for the answer to a request sent. Holds nothing of the call but its promise: the
  // arguments and their text are the engine's alone while the request is on its way, and go with it.
  async function answerOf(sent) {
    let response;
    try {
      response = await own(sent);
    } catch (error) {
      // A call the shell drops gets no answer: a network error.
      throw new TypeErrorCtor("the bridge did not answer");
    }
    let answer;
    try {
      answer = parse(await own(apply(responseText, response, [])));
    } catch (error) {
      throw "invalid answer";
    }
    if (answer && apply(hasOwn, answer, ["ok"])) return answer.ok;
    throw answer && apply(hasOwn, answer, ["err"]) ? answer.err : "invalid answer";
  }

  function invoke(command, args) {
    try {
      const raw = args instanceof ArrayBufferCtor || isView(args);
      const body = raw ? (args instanceof ArrayBufferCtor ? new Uint8ArrayCtor(args) : args)
                       : stringify(args === undefined ? {} : args);
      const url = "wvshell-ipc://localhost/" + encode(StringCtor(command)) + "?key=" + key +
                  "&kind=" + (raw ? "raw" : "json");
      // No prototype: fetch reads every member of its options, and a page's getter on
      // Object.prototype would answer for the ones not given.
      return answerOf(apply(fetchRequest, window, [url, { __proto__: null, method: "POST", body: body }]));
    } catch (error) {
      return apply(promiseReject, PromiseCtor, [error]);
    }
  }

  // The shell hears of the user's typing (bridge_common.js) through its script message handler,
  // where it registered one (kTypedWorkHandler).
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const typedHandler = messageHandlers && messageHandlers.wvsTyped;
  const reportTyping = typedHandler ? typedHandler.postMessage.bind(typedHandler) : null;
