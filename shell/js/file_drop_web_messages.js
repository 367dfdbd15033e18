
  // Files dragged onto a window that takes them (the shell's handling of dropped files): the
  // engine hands the drag to the page, and this takes every trusted drag that carries files in the
  // capture phase, before the page's own listeners, so that the page hears only the shell's events
  // and a dropped file never replaces the page. Each step goes to the shell as a web message with
  // the key; the dropped files go with the last one, whose paths the engine reports to the shell.
  // Any other drag (text, a link, a page's own) is left to the page. The shell fills in whether the
  // window takes dropped files at all.
  if (@FILE_DROPS@) {
    const postWithObjects = channel.postMessageWithAdditionalObjects &&
                            channel.postMessageWithAdditionalObjects.bind(channel);
    const listenOnWindow = window.addEventListener.bind(window);
    const round = Math.round;
    const toArray = Array.from;
    let depth = 0;

    function carriesFiles(event) {
      const transfer = event.dataTransfer;
      if (!event.isTrusted || !transfer || !transfer.types) return false;
      for (let i = 0; i < transfer.types.length; i++) if (transfer.types[i] === "Files") return true;
      return false;
    }
    // The position in the web view's physical pixels, as the shell reports positions.
    function step(name, event) {
      const ratio = window.devicePixelRatio || 1;
      return '{"drag":' + stringify(name) + ',"x":' + round(event.clientX * ratio) + ',"y":' +
             round(event.clientY * ratio) + ',"key":' + stringify(key) + "}";
    }
    function take(event) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }

    listenOnWindow("dragenter", function (event) {
      if (!carriesFiles(event)) return;
      take(event);
      event.dataTransfer.dropEffect = "copy";
      // Entering each element below the pointer counts; the window is entered once.
      if (depth++ === 0) post(step("enter", event));
    }, true);
    listenOnWindow("dragover", function (event) {
      if (!carriesFiles(event)) return;
      take(event);
      event.dataTransfer.dropEffect = "copy";
      post(step("over", event));
    }, true);
    listenOnWindow("dragleave", function (event) {
      if (!carriesFiles(event)) return;
      event.stopImmediatePropagation();
      if (depth > 0 && --depth === 0) post(step("leave", event));
    }, true);
    listenOnWindow("drop", function (event) {
      if (!carriesFiles(event)) return;
      take(event);
      depth = 0;
      const files = toArray(event.dataTransfer.files);
      if (postWithObjects) postWithObjects(step("drop", event), files);
      else post(step("leave", event));
    }, true);
  }
