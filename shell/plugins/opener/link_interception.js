// Hands clicks on external links to the operating system: a link with target "_blank", or any
// link clicked with Ctrl or Shift, whose address is http, https, mailto or tel. Added to every
// page before its own scripts; listens on the window in the bubbling phase, so a page handler that
// cancels the click or stops it first keeps the click for the page.
(function () {
  "use strict";
  const ipc = window.__WEBVIEW_SHELL_IPC__;
  if (!ipc) return;
  const invoke = ipc.invoke;
  const URLCtor = URL;
  const schemes = ["http:", "https:", "mailto:", "tel:"];

  function resolvedAddress(anchor) {
    const href = anchor.href;
    if (typeof href === "string") return href;
    // SVG anchors hold an animated string, resolved against the document.
    const raw = href && typeof href.baseVal === "string" ? href.baseVal : "";
    if (!raw) return "";
    try { return new URLCtor(raw, document.baseURI).href; } catch (e) { return ""; }
  }

  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = event.composedPath();
    let anchor = null;
    for (const node of path) {
      if (node && typeof node.nodeName === "string" && node.nodeName.toUpperCase() === "A") {
        anchor = node;
        break;
      }
    }
    if (!anchor) return;
    const address = resolvedAddress(anchor);
    if (!address) return;
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URLCtor(address); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    // Not awaited: a refusal (as on a remote page) changes nothing.
    invoke("plugin:opener|open_url", { url: url.toString() }).catch(function () {});
  }, false);
})();
