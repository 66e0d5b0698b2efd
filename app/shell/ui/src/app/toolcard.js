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

// The card's "⋯" button (its menu: toolmenu.js), shown for an installed tool and
// during a download.
export function moreButton(toolKey) {
  return findByKey(".tool-more", toolKey)[0] || null;
}

export function showMoreButton(toolKey, shown) {
  const more = moreButton(toolKey);
  if (more) more.classList.toggle("hidden", !shown);
}

// The part of the card that holds `btn`; nothing once a re-render gave the card a
// fresh button (the flow then writes into its own button only).
function besideButton(btn, selector) {
  const card = btn.closest(".tool-card");
  return card ? card.querySelector(selector) : null;
}

export function showMoreBeside(btn, shown) {
  const more = besideButton(btn, ".tool-more");
  if (more) more.classList.toggle("hidden", !shown);
}

// The lines beside the button that tell a download's speed and time left; "" hides them.
export function setDownloadInfo(btn, text) {
  const info = besideButton(btn, ".tool-dlinfo");
  if (info && info.textContent !== text) info.textContent = text;
}
