// Start-up, the entry of js/app.js: the route table, the page-wide names and the watch
// for a window left alone (rest.js) are set up
// at script load; the controls are bound when the document has loaded, then the route
// is shown.

import { warmCards } from "./cardwarm.js";
import { $, ensureToast, hostOf, openInBrowser } from "./core.js";
import { makeButton } from "./focus.js";
import "./globals.js";
import { watchForRest } from "./rest.js";
import { navigate, render, startRouter } from "./router.js";
import { ROUTES } from "./routes.js";
import { doLogin, doLogout, fillSavedCredential } from "./session.js";
import { REGISTER_URL, SHOP_URL } from "./settings.js";
import { initTheme, toggleTheme } from "./theme.js";
import { initTitlebar, initTitlebarVersion } from "./titlebar.js";

startRouter(ROUTES);
watchForRest();

function shopTooltip() {
  return "打开 GM商城(" + hostOf(SHOP_URL) + ")";
}

function startPage() {
  initTheme();
  ensureToast();

  document.querySelectorAll("[data-route]").forEach((el) => {
    makeButton(el, (ev) => {
      ev.preventDefault();
      navigate(el.getAttribute("data-route"));
    }, "link");
  });
  // Bound to their actions by the title bar set-up inside the shell.
  makeButton($("#nav-shop"));
  makeButton($("#nav-notice"));

  $("#btn-theme").addEventListener("click", toggleTheme);
  $("#btn-login").addEventListener("click", () => {
    doLogin();
  });
  // Enter in either field signs in (not while an input method is composing a word).
  ["#login-username", "#login-password"].forEach((sel) => {
    $(sel).addEventListener("keydown", (ev) => {
      if (ev.key === "Enter" && !ev.isComposing) {
        ev.preventDefault();
        doLogin();
      }
    });
  });
  $("#btn-logout").addEventListener("click", doLogout);
  // The form exists for the browser's password manager; it is never submitted.
  $(".login-form").addEventListener("submit", (ev) => ev.preventDefault());

  const reg = $("#login-register-link");
  reg.removeAttribute("href");
  reg.style.cursor = "pointer";
  makeButton(reg, (ev) => {
    ev.preventDefault();
    openInBrowser(REGISTER_URL);
  }, "link");

  const shop = $("#nav-shop");
  if (shop) shop.title = shopTooltip();

  // The title bar's set-up is not waited for.
  initTitlebar();
  const version = initTitlebarVersion();

  fillSavedCredential();
  announceFirstFrame([version, render()]);
  // The warm card waits until the first view is on the screen and a moment after: its
  // drawing (a third of a second on the processor) must not hold back the frame the
  // window shows first.
  window.addEventListener("ostrakit-first-frame", () => {
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(warmCards, 250)));
  }, { once: true });
}

// The window shows once the first view is drawn, with the version (and the catalogue)
// when they come soon; the shell shows it anyway when this never comes.
const FIRST_FRAME_WAIT_MS = 800;

function announceFirstFrame(ready) {
  const cap = new Promise((resolve) => setTimeout(resolve, FIRST_FRAME_WAIT_MS));
  Promise.race([Promise.allSettled(ready), cap]).then(() => {
    window.dispatchEvent(new Event("ostrakit-first-frame"));
  });
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", startPage);
} else {
  startPage();
}
