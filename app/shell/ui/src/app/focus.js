// Keyboard and focus: one way to make a clickable element a real button, and one dialog
// helper that every dialog of the page goes through.
//
// Clickable elements that are not native buttons (sidebar entries, cards, links without
// an address) become buttons with makeButton(el, onActivate), or in markup with the
// attributes of BUTTON_ATTRS plus a click handler: they join the Tab order and act on
// Enter and Space like a native button, through the one key handler below.
//
// Dialogs open with openDialog(mask, options): the dialog is appended to the body, gets
// the focus, keeps Tab and Shift+Tab inside while open, treats Escape as its cancel, and
// on close is removed and hands the focus back to where it was. Only the topmost open
// dialog answers the keyboard.

const BUTTON_ATTRS = ' role="button" tabindex="0"';

// Elements that act on Enter (and Space) by themselves.
function isNativeControl(el) {
  const tag = el.tagName;
  if (tag === "BUTTON" || tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA" || tag === "SUMMARY") return true;
  return tag === "A" && el.hasAttribute("href");
}

// Makes el a button for mouse, keyboard and screen readers. role defaults to "button";
// entries that move to another view pass "link". onActivate receives the event.
export function makeButton(el, onActivate, role) {
  if (!el) return el;
  if (!isNativeControl(el)) {
    if (!el.hasAttribute("role")) el.setAttribute("role", role || "button");
    if (!el.hasAttribute("tabindex")) el.setAttribute("tabindex", "0");
  }
  if (typeof onActivate === "function") el.addEventListener("click", onActivate);
  return el;
}

// Enter and Space on a focused non-native button click it, as they would a native one.
document.addEventListener("keydown", (ev) => {
  if (ev.defaultPrevented || ev.repeat || ev.isComposing) return;
  if (ev.key !== "Enter" && ev.key !== " ") return;
  if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
  const el = ev.target;
  if (!(el instanceof Element) || isNativeControl(el)) return;
  const role = el.getAttribute("role");
  if (role !== "button" && role !== "link") return;
  if (el.getAttribute("aria-disabled") === "true") return;
  ev.preventDefault(); // Space would otherwise scroll the view
  el.click();
});

// ---------- dialogs ----------

const FOCUSABLE =
  'a[href], button, input, select, textarea, iframe, summary, [tabindex], [contenteditable="true"]';

// The elements of box that Tab can reach, in order.
function tabbables(box) {
  return Array.from(box.querySelectorAll(FOCUSABLE)).filter((el) => {
    if (el.disabled || el.tabIndex < 0) return false;
    if (el.closest("[inert]")) return false;
    // Hidden elements (display none, hidden ancestors) have no layout boxes.
    return el.getClientRects().length > 0;
  });
}

const dialogStack = [];
let dialogSeq = 0;

// The topmost open dialog. One removed from the document without close() (a view that
// replaced the body's content) no longer counts.
function topDialog() {
  while (dialogStack.length && !dialogStack[dialogStack.length - 1].el.isConnected) dialogStack.pop();
  return dialogStack.length ? dialogStack[dialogStack.length - 1] : null;
}

// Cancels every open dialog, the topmost first, as Escape would: the login page never
// shows under a dialog of the session that just ended.
export function cancelAllDialogs() {
  for (const h of dialogStack.slice().reverse()) {
    h.cancel();
    if (!h.closed) h.close();
  }
}

// Opens a dialog. mask is the element to append to the body (usually the backdrop that
// holds the box); options:
//   box          the dialog box inside mask (element or selector; default: mask's first
//                element child, or mask itself)
//   title        element or selector inside mask whose text names the dialog
//   label        a text that names the dialog, for dialogs without a title element
//   initialFocus element or selector inside mask that takes the focus (default: the
//                first element Tab reaches, or the box)
//   onCancel     called on Escape; the dialog stays open unless it closes itself
//                (usually onCancel answers the caller and calls close)
//   onClose      called once after the dialog has been removed
// Returns {el, box, close()}; close is safe to call more than once.
export function openDialog(mask, options) {
  const o = options || {};
  let box = o.box;
  if (typeof box === "string") box = mask.querySelector(box);
  if (!box) box = mask.firstElementChild || mask;

  box.setAttribute("role", box.getAttribute("role") || "dialog");
  box.setAttribute("aria-modal", "true");
  let titleEl = o.title;
  if (typeof titleEl === "string") titleEl = mask.querySelector(titleEl);
  if (titleEl) {
    if (!titleEl.id) titleEl.id = "dlg-title-" + ++dialogSeq;
    box.setAttribute("aria-labelledby", titleEl.id);
  } else if (o.label) {
    box.setAttribute("aria-label", String(o.label));
  }
  if (!box.hasAttribute("tabindex")) box.setAttribute("tabindex", "-1");

  const returnTo = document.activeElement;
  const handle = { el: mask, box: box, closed: false };

  handle.close = () => {
    if (handle.closed) return;
    handle.closed = true;
    const i = dialogStack.indexOf(handle);
    const wasTop = i === dialogStack.length - 1;
    if (i >= 0) dialogStack.splice(i, 1);
    const hadFocus = mask.contains(document.activeElement);
    mask.remove();
    // Focus goes back only when it was inside this dialog (or nowhere): a dialog closed
    // under a newer one leaves the newer one's focus alone.
    if ((hadFocus || wasTop) && returnTo && returnTo.isConnected && typeof returnTo.focus === "function") {
      returnTo.focus();
    }
    if (typeof o.onClose === "function") o.onClose();
  };

  handle.cancel = () => {
    if (typeof o.onCancel === "function") o.onCancel();
    else handle.close();
  };

  dialogStack.push(handle);
  document.body.appendChild(mask);

  let first = o.initialFocus;
  if (typeof first === "string") first = mask.querySelector(first);
  if (!first) first = tabbables(box)[0] || box;
  first.focus();
  return handle;
}

// Opens a modal dialog: a backdrop element (`id`, `className`) holding the markup
// `html`, handed to openDialog with `title`, `initialFocus` and `onCancel`. A press on
// the backdrop itself, outside the box (`backdropEvent`, "click" unless given), counts
// as the dialog's cancel, as Escape does. Returns openDialog's handle; the backdrop is
// its `el`.
export function openModal(options) {
  const o = options || {};
  const mask = document.createElement("div");
  if (o.id) mask.id = o.id;
  mask.className = o.className || "";
  mask.innerHTML = o.html || "";
  mask.addEventListener(o.backdropEvent || "click", (ev) => {
    if (ev.target === mask) o.onCancel();
  });
  return openDialog(mask, { title: o.title, initialFocus: o.initialFocus, onCancel: o.onCancel });
}

// Puts the focus on el with a visible ring, also when the focus moves there after a
// mouse click (where :focus-visible would draw none); the ring goes with the focus.
export function focusVisibly(el) {
  if (!el || typeof el.focus !== "function") return;
  el.classList.add("focus-ring");
  el.addEventListener("blur", () => el.classList.remove("focus-ring"), { once: true });
  el.focus();
}

// Tab on the page without a dialog goes round its controls: after the last one comes
// the first again, never the document itself, which draws no focus.
function cyclePageTab(ev) {
  const items = tabbables(document.body);
  if (!items.length) return;
  const at = document.activeElement;
  const i = items.indexOf(at);
  let to = null;
  if (i < 0 && (!at || at === document.body || at === document.documentElement)) to = ev.shiftKey ? items[items.length - 1] : items[0];
  else if (!ev.shiftKey && i === items.length - 1) to = items[0];
  else if (ev.shiftKey && i === 0) to = items[items.length - 1];
  if (!to) return;
  ev.preventDefault();
  to.focus();
}

// Escape and Tab for the topmost dialog; captured first, so no other handler sees them.
document.addEventListener(
  "keydown",
  (ev) => {
    const d = topDialog();
    if (!d) {
      if (ev.key === "Tab" && !ev.altKey && !ev.ctrlKey && !ev.metaKey) cyclePageTab(ev);
      return;
    }
    if (ev.key === "Escape" && !ev.isComposing) {
      ev.preventDefault();
      ev.stopPropagation();
      d.cancel();
      return;
    }
    if (ev.key !== "Tab") return;
    const items = tabbables(d.box);
    if (!items.length) {
      ev.preventDefault();
      d.box.focus();
      return;
    }
    const firstItem = items[0];
    const lastItem = items[items.length - 1];
    const at = document.activeElement;
    const inside = d.box.contains(at);
    if (ev.shiftKey && (!inside || at === firstItem || at === d.box)) {
      ev.preventDefault();
      lastItem.focus();
    } else if (!ev.shiftKey && (!inside || at === lastItem)) {
      ev.preventDefault();
      firstItem.focus();
    }
  },
  true
);

// Focus that lands outside the topmost dialog (a click on the page behind it, a frame
// that gives it up) is brought back in.
document.addEventListener("focusin", (ev) => {
  const d = topDialog();
  if (!d || d.el.contains(ev.target)) return;
  // The toast and other non-dialog overlays are not focusable; anything else behind the
  // dialog hands the focus back.
  const items = tabbables(d.box);
  (items[0] || d.box).focus();
});
