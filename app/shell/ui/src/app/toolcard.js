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

// The card's "⋯" button (its menu: tools/toolmenu.js), shown for an installed tool and
// during a download.
export function moreButton(toolKey) {
  return findByKey(".tool-more", toolKey)[0] || null;
}

export function showMoreButton(toolKey, shown) {
  const more = moreButton(toolKey);
  if (more) more.classList.toggle("hidden", !shown);
}

// The line beside the button that tells a download's speed and time left; "" hides it.
export function setDownloadInfo(toolKey, text) {
  findByKey(".tool-dlinfo", toolKey).forEach((el) => {
    if (el.textContent !== text) el.textContent = text;
  });
}
