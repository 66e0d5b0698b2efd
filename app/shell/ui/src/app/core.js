// Page-wide state and shared helpers.

import { openModal } from "./focus.js";
import { openUrl } from "./shell.js";

export const state = {
  user: null,         // session user record (login reply merged with /api/me), or null
  pointsCache: null,  // last /api/points data, or null
  toolsCache: null,   // last tool list, or null
  toolCat: null,      // tool hall category key, null meaning the first
  toolSearchKey: "",  // tool hall search text, "" meaning browse by category
  toolVerCache: null, // tool key -> the update1 of its policy text last read, or null
};

// Point-ledger transaction types and their display names.
export const TX_TYPE = {
  checkin: "签到",
  refer: "推广奖励",
  redeem: "兑换",
  shop: "商城消费",
  adjust: "调整",
  task: "每日任务",
  gift: "新人赠送",
  tool: "工具消耗",
  recharge: "充值",
};

export function $(selector) {
  return document.querySelector(selector);
}

const ESC_MAP = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function esc(value) {
  if (value === null || value === undefined) return "";
  return String(value).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
}

// ---------- toast ----------

const TOAST_MS = 2600;
// A failure stays long enough to be read to its end.
const TOAST_ERR_MS = 6000;
let toastEl = null;
let toastTimer = null;

// The toast is a polite live region: screen readers read each message. It is created at
// start-up (or on first use), because a region that appears together with its first
// text is often not read.
export function ensureToast() {
  if (toastEl && toastEl.isConnected) return toastEl;
  toastEl = document.createElement("div");
  toastEl.className = "toast";
  toastEl.setAttribute("role", "status");
  toastEl.setAttribute("aria-live", "polite");
  toastEl.setAttribute("aria-atomic", "true");
  document.body.appendChild(toastEl);
  // Its hidden style must be in effect before the first "show", or the first toast
  // appears at once instead of sliding in like the others.
  toastEl.getBoundingClientRect();
  return toastEl;
}

export function toast(msg, isErr) {
  ensureToast();
  toastEl.textContent = msg == null ? "" : String(msg);
  toastEl.classList.toggle("err", !!isErr);
  toastEl.classList.add("show");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toastEl.classList.remove("show"), isErr ? TOAST_ERR_MS : TOAST_MS);
}

// ---------- short date-time ----------

function pad2(n) {
  return n < 10 ? "0" + n : String(n);
}

// "2026-03-09 08:05:00" -> "3-09 08:05" in local time; unparsable text comes back as it is.
export function fmtTime(text) {
  if (text === null || text === undefined || text === "") return "-";
  const s = String(text);
  const d = new Date(s.replace(" ", "T"));
  if (isNaN(d.getTime())) return s;
  return (d.getMonth() + 1) + "-" + pad2(d.getDate()) + " " + pad2(d.getHours()) + ":" + pad2(d.getMinutes());
}

// ---------- view title row ----------

// The title row every view starts with: the badge (No.1 to No.7), the heading and the
// dim sub-line. All three are the views' own fixed texts.
export function viewTitleRow(no, heading, sub) {
  return (
    '<div class="view-title">' +
      (no ? '<span class="no">' + no + "</span>" : "") +
      "<h2>" + heading + "</h2>" +
      (sub ? '<span class="sub">' + sub + "</span>" : "") +
    "</div>"
  );
}

// ---------- a view that could not load ----------

// Shows why `box` could not load, with a button that tries again (`retry`); the button
// takes the focus when the failed view had it, so the keyboard user can press it.
export function showLoadFailed(box, msg, retry) {
  const hadFocus = box.contains(document.activeElement);
  box.innerHTML =
    '<div class="empty load-failed"><div class="load-msg">' + esc(msg) + "</div>" +
      '<div><button type="button" class="btn-gold load-retry">重新加载</button></div>' +
    "</div>";
  const again = box.querySelector(".load-retry");
  again.addEventListener("click", () => {
    again.disabled = true;
    again.textContent = "加载中...";
    retry();
  });
  if (hadFocus) again.focus();
}

// ---------- confirm dialog ----------

// Resolves "ok", "mid" or "cancel". Titles and button texts are the callers' fixed texts.
// The ok button takes the focus, unless `okEnds` says that ok ends something (a running
// program, work in it): then Enter must not be the destructive answer, and the focus
// goes to the large button, or to cancel when the large one is ok.
export function showConfirm(options) {
  const o = options || {};
  const title = o.title || "确认操作";
  const message = o.html !== undefined && o.html !== null ? String(o.html) : esc(o.text || "");
  let hints = [];
  if (Array.isArray(o.hintLines)) hints = o.hintLines;
  else if (o.hint) hints = [o.hint];
  const okText = o.okText || "确定";
  const cancelText = o.cancelText || "取消";
  const hasMid = o.midText !== undefined && o.midText !== null && o.midText !== "";
  const big = o.big === "mid" || o.big === "cancel" ? o.big : "ok";
  const size = (which) => (which === big ? " cf-big" : " cf-small");
  const focused = !o.okEnds ? "ok" : big === "ok" ? "cancel" : big;

  return new Promise((resolve) => {
    let dialog = null;
    const finish = (answer) => {
      if (dialog.closed) return;
      dialog.close();
      resolve(answer);
    };
    // Escape and a press on the backdrop answer cancel.
    dialog = openModal({
      className: "cf-modal",
      html:
        '<div class="cf-modal-box">' +
          '<div class="cf-title">' + title + "</div>" +
          '<div class="cf-msg">' + message + "</div>" +
          (hints.length ? '<div class="cf-hint">' + hints.map((h) => "<div>" + esc(h) + "</div>").join("") + "</div>" : "") +
          '<div class="cf-btns">' +
            '<button type="button" class="btn-ghost cf-cancel' + size("cancel") + '">' + cancelText + "</button>" +
            (hasMid ? '<button type="button" class="cf-mid' + size("mid") + '">' + o.midText + "</button>" : "") +
            '<button type="button" class="btn-red cf-ok' + size("ok") + '">' + okText + "</button>" +
          "</div>" +
        "</div>",
      backdropEvent: "mousedown",
      title: ".cf-title",
      initialFocus: ".cf-" + focused,
      onCancel: () => finish("cancel"),
    });
    const mask = dialog.el;
    mask.querySelector(".cf-cancel").addEventListener("click", () => finish("cancel"));
    mask.querySelector(".cf-ok").addEventListener("click", () => finish("ok"));
    const mid = mask.querySelector(".cf-mid");
    if (mid) mid.addEventListener("click", () => finish("mid"));
  });
}

// ---------- outside addresses and clipboard ----------

// Opens an outside address in the user's own browser through the shell. Without a shell
// to ask (the request fails, the shell refuses it: a plain browser holds no key and gets
// 403, or the reply is not JSON) it opens a new browser window instead; when the shell answers that
// it could not open the address, its reason is shown.
export async function openInBrowser(url) {
  let j;
  try {
    j = await openUrl(url);
  } catch (e) {
    window.open(url, "_blank");
    return;
  }
  if (j && j.ok === true) return;
  toast((j && j.msg) || "打开页面失败", true);
}

export function fallbackCopy(text, done) {
  const ta = document.createElement("textarea");
  ta.value = text == null ? "" : String(text);
  ta.setAttribute("readonly", "");
  ta.style.position = "fixed";
  ta.style.left = "-9999px";
  ta.style.top = "0";
  document.body.appendChild(ta);
  // The copy command either throws or answers false when the browser refuses it; both
  // are a failed copy, never reported to the caller as done.
  let copied = false;
  try {
    ta.select();
    copied = document.execCommand("copy") === true;
  } catch (e) {
    copied = false;
  } finally {
    ta.remove();
  }
  if (!copied) toast("复制失败,请手动复制", true);
  else if (typeof done === "function") done();
}

// The host (and port) of an address; the address itself when it does not parse.
export function hostOf(url) {
  try {
    return new URL(url).host;
  } catch (e) {
    return url;
  }
}

// Copies text with the asynchronous clipboard, or with fallbackCopy where that is
// missing or refused; done runs once the text is on the clipboard.
export async function copyText(text, done) {
  try {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
      await navigator.clipboard.writeText(text);
      done();
      return;
    }
  } catch (e) {
    /* refused: the fallback below */
  }
  fallbackCopy(text, done);
}
