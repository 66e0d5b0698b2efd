// Start-up: bind the controls when the document has loaded, then show the route.

window.addEventListener("hashchange", () => {
  render();
});

function shopTooltip() {
  let host = "";
  try {
    host = new URL(SHOP_URL).host;
  } catch (e) {
    host = SHOP_URL;
  }
  return "打开 GM商城(" + host + ")";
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

  // The title bar's behaviour comes with its own area; its set-up is not waited for.
  if (typeof initTitlebar === "function") initTitlebar();
  if (typeof initTitlebarVersion === "function") initTitlebarVersion();

  fillSavedCredential();
  render();
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", startPage);
} else {
  startPage();
}
