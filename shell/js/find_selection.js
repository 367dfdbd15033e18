// Run by the find bar in a script world of its own (the page's script sees none of it), as a
// function of whether the bar opens. A search selects each match it goes to, which takes the
// selection out of the field the page had the focus in: typing then reaches the page's key
// handlers but enters no text. So the selection is kept when the bar opens, and given back to the
// focused field when it closes: a text field keeps its own caret; an editable element gets back
// the ranges kept.
((opening) => {
  const selection = getSelection();
  if (opening) {
    globalThis.keptRanges = Array.from({ length: selection.rangeCount }, (_, i) => selection.getRangeAt(i));
    return;
  }
  const field = document.activeElement;
  if (!field || field === document.body) return;
  if (typeof field.setSelectionRange === "function" && field.selectionStart !== null) {
    field.setSelectionRange(field.selectionStart, field.selectionEnd, field.selectionDirection);
  } else if (field.isContentEditable && globalThis.keptRanges) {
    selection.removeAllRanges();
    for (const range of globalThis.keptRanges) selection.addRange(range);
  }
})
