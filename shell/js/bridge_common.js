  // The end every bridge transport shares, built after the transport's script, which defines
  // invoke: the page's listeners of shell events, and the frozen object pages reach the bridge
  // through. A block of its own, so that its captures stay apart from the transport's.
  {
    const MapCtor = Map;
    const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapHas = Map.prototype.has;
    const mapDelete = Map.prototype.delete;
    const arrayFrom = Array.from;
    const later = setTimeout;
    const freeze = Object.freeze;
    const defineProperty = Object.defineProperty;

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

    // The user's first change to this document's fields (an input event they caused), reported
    // with the key through the transport's reportTyping: the shell asks before it reloads a page
    // with typed work that stops responding.
    if (reportTyping) {
      const listenOnWindow = window.addEventListener.bind(window);
      const stopListening = window.removeEventListener.bind(window);
      const typed = function (event) {
        if (!event.isTrusted) return;
        stopListening("input", typed, true);
        reportTyping('{"typed":true,"key":' + stringify(key) + "}");
      };
      listenOnWindow("input", typed, true);
    }

    defineProperty(window, "__WEBVIEW_SHELL_IPC__", {
      value: freeze({ invoke, addListener, removeListener, deliver, windowLabel }),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
})(@KEY@, @WINDOW_LABEL@);
