// A tool card's elements, found by tool key: the hall draws the cards, the hall's
// decoration and the download flow write into them.

export function findByKey(selector, toolKey) {
  return Array.from(document.querySelectorAll(selector)).filter((el) => el.getAttribute("data-key") === toolKey);
}

export function removeNewHolder(toolKey) {
  findByKey(".tool-new", toolKey).forEach((el) => el.remove());
}

export function toolButton(toolKey) {
  // A card rebuilt by a re-render is gone from the document; the flow then goes on
  // writing into a detached button, so it never has to check.
  return document.getElementById("tb-" + toolKey) || document.createElement("button");
}
