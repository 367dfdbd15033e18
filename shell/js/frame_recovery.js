// Loads again the documents of frames whose renderer process went away (the engine left an error
// page in them). Run by the shell in the main frame with the engine's list of those frames, {name,
// source}. A frame element is found by its name, else by its address; frames inside other
// frames are reached where their documents are of this one's origin.
(function (failed) {
  "use strict";
  function elements(doc) {
    let found = Array.from(doc.querySelectorAll("iframe, frame"));
    for (const element of found.slice()) {
      let inner = null;
      try { inner = element.contentDocument; } catch (e) { inner = null; }
      if (inner) found = found.concat(elements(inner));
    }
    return found;
  }
  const all = elements(document);
  for (const frame of failed) {
    const element = all.find((e) => frame.name !== "" && e.name === frame.name) ||
                    all.find((e) => e.src === frame.source);
    if (element) element.src = frame.source;
  }
})(@FRAMES@);
