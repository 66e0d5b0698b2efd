// Title bar and edge layer of the frameless window.
//
// The shell cannot see mouse hits over the web view, so the page tells it which part
// was pressed: the bar starts a move, the eight edge elements a resize with their
// hit-test code in data-rz. Outside the shell (a plain browser) the bar is hidden and
// none of its controls are bound.

import { $, openInBrowser } from "./core.js";
import { openNoticeCenter } from "./notices.js";
import { ENGINE_SITE, SHOP_URL } from "./settings.js";
import { appVersion, shellPresent, winClose, winDrag, winMax, winMin, winResize } from "./shell.js";

export async function initTitlebarVersion() {
  try {
    const j = await appVersion();
    if (j && j.version !== undefined && j.version !== null && j.version !== "") {
      $("#tb-version").textContent = "V" + j.version;
    }
  } catch (e) {
    /* left empty */
  }
}

let barSettled = null;

// Settles once the bar is set up, or hidden outside the shell.
export function titlebarSettled() {
  return barSettled || Promise.resolve();
}

export function initTitlebar() {
  barSettled = setUpTitlebar();
  return barSettled;
}

async function setUpTitlebar() {
  const bar = $("#titlebar");
  if (!bar) return;

  if (!(await shellPresent())) {
    // Nothing lies under a hidden bar: both screens give back the 34 px they keep for it.
    bar.style.display = "none";
    document.body.style.paddingTop = "0";
    document.body.classList.add("no-titlebar");
    return;
  }

  const inButtons = (ev) => ev.target instanceof Element && ev.target.closest(".tb-btns") !== null;
  bar.addEventListener("mousedown", (ev) => {
    if (ev.button === 0 && !inButtons(ev)) winDrag();
  });
  bar.addEventListener("dblclick", (ev) => {
    if (!inButtons(ev)) winMax();
  });

  const bind = (selector, fn) => {
    const el = $(selector);
    if (el) el.addEventListener("click", fn);
  };
  bind("#win-contact", () => openInBrowser(ENGINE_SITE));
  bind("#nav-shop", () => openInBrowser(SHOP_URL));
  bind("#nav-notice", () => openNoticeCenter());
  bind("#win-min", () => winMin());
  bind("#win-max", () => winMax());
  bind("#win-close", () => winClose());

  const edges = $("#rz-edges");
  if (!edges) return;
  edges.hidden = false;
  edges.querySelectorAll(".rz").forEach((el) => {
    el.addEventListener("mousedown", (ev) => {
      if (ev.button !== 0) return;
      ev.preventDefault();
      winResize(el.getAttribute("data-rz"));
    });
  });
}
