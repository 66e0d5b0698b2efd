// Title bar and edge layer of the frameless window.
//
// The shell cannot see mouse hits over the web view, so the page tells it which part
// was pressed: the bar starts a move, the eight edge elements a resize with their
// hit-test code in data-rz. Outside the shell (a plain browser) the bar is hidden and
// none of its controls are bound.

// A window call: the reply and any failure are ignored.
function winCall(route) {
  appFetch(route).catch(() => {});
}

async function initTitlebarVersion() {
  try {
    const r = await appFetch("/app/version");
    const j = await r.json();
    if (j && j.version !== undefined && j.version !== null && j.version !== "") {
      $("#tb-version").textContent = "V" + j.version;
    }
  } catch (e) {
    /* left empty */
  }
}

async function initTitlebar() {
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
    if (ev.button === 0 && !inButtons(ev)) winCall("/app/win/drag");
  });
  bar.addEventListener("dblclick", (ev) => {
    if (!inButtons(ev)) winCall("/app/win/max");
  });

  const bind = (selector, fn) => {
    const el = $(selector);
    if (el) el.addEventListener("click", fn);
  };
  bind("#win-contact", () => openInBrowser(ENGINE_SITE));
  bind("#nav-shop", () => openInBrowser(SHOP_URL));
  bind("#nav-notice", () => {
    if (typeof openNoticeCenter === "function") openNoticeCenter();
  });
  bind("#win-min", () => winCall("/app/win/min"));
  bind("#win-max", () => winCall("/app/win/max"));
  bind("#win-close", () => winCall("/app/win/close"));

  const edges = $("#rz-edges");
  if (!edges) return;
  edges.hidden = false;
  edges.querySelectorAll(".rz").forEach((el) => {
    el.addEventListener("mousedown", (ev) => {
      if (ev.button !== 0) return;
      ev.preventDefault();
      winCall("/app/win/resize?ht=" + el.getAttribute("data-rz"));
    });
  });
}
