// Runs in a world of its own in every frame: the first click or key press in a field the user can
// type into tells the shell that spelling is wanted, so that the dictionary is loaded then and not
// at start. The page neither sees this script nor can post its message.
(() => {
  const textInputs = new Set(["text", "search", "email", "url"]);
  const typable = (node) => !!node && node.nodeType === Node.ELEMENT_NODE &&
    (node.isContentEditable || node.localName === "textarea" ||
     (node.localName === "input" && textInputs.has(node.type)));
  const events = ["pointerdown", "keydown"];
  const first = (event) => {
    if (!typable(event.composedPath()[0])) return;
    for (const type of events) removeEventListener(type, first, true);
    window.webkit.messageHandlers.wvsSpelling.postMessage(null);
  };
  for (const type of events) addEventListener(type, first, true);
})();
