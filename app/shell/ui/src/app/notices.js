// Heartbeat, pushed notices and the notice centre.
//
// While signed in the page beats every five minutes (the backend counts online time
// from it) and polls for the operators' newest notice every 30 seconds. A notice shows
// once per machine as a banner at the top right; every notice can be read again in the
// notice centre, whose sidebar entry carries a red dot while something is unread.

import { apiHeartbeat, apiPushLatest, apiPushList, getToken } from "../api/backend.js";
import { $, esc, openInBrowser, showLoadFailed } from "./core.js";
import { makeButton, openModal } from "./focus.js";

const HEARTBEAT_MS = 5 * 60 * 1000;
const PUSH_POLL_MS = 30 * 1000;
const BANNER_MS = 12000;
const BANNER_FADE_MS = 400;
const CENTRE_FADE_MS = 300;

let heartbeatTimer = null;
let pushPollTimer = null;

// An address the notice may open: only http:// and https://, letter case ignored.
function noticeLink(url) {
  if (typeof url !== "string") return "";
  return /^https?:\/\//i.test(url) ? url : "";
}

// A stored or sent id as a base-10 integer; 0 when absent or not a number.
function noticeId(value) {
  const n = parseInt(value, 10);
  return isNaN(n) ? 0 : n;
}

function storedNoticeId(key) {
  try {
    return noticeId(localStorage.getItem(key));
  } catch (e) {
    return 0;
  }
}

// ---------- timers ----------

export function ensureHeartbeat() {
  if (heartbeatTimer === null && getToken()) startHeartbeat();
}

export function startHeartbeat() {
  stopHeartbeat();
  beatOnce();
  heartbeatTimer = setInterval(() => {
    if (!getToken()) {
      stopHeartbeat();
      return;
    }
    beatOnce();
  }, HEARTBEAT_MS);
  startPushPoll();
}

export function stopHeartbeat() {
  if (heartbeatTimer !== null) clearInterval(heartbeatTimer);
  heartbeatTimer = null;
  stopPushPoll();
}

export function startPushPoll() {
  stopPushPoll();
  pushPollTimer = setInterval(() => {
    if (!getToken()) {
      stopPushPoll();
      return;
    }
    pollPush();
  }, PUSH_POLL_MS);
}

export function stopPushPoll() {
  if (pushPollTimer !== null) clearInterval(pushPollTimer);
  pushPollTimer = null;
}

export async function beatOnce() {
  try {
    const r = await apiHeartbeat();
    if (r && r.code === 0 && r.push) handlePush(r.push);
  } catch (e) {
    /* the next beat tries again */
  }
}

export async function pollPush() {
  try {
    const r = await apiPushLatest();
    if (r && r.code === 0 && r.data) handlePush(r.data);
  } catch (e) {
    /* the next poll tries again */
  }
}

// ---------- new-notice decision ----------

export function handlePush(record) {
  try {
    if (!record || typeof record !== "object") return;
    const seen = storedNoticeId("ostra_push_seen");
    const id = noticeId(record.id);
    if (id > 0) {
      localStorage.setItem("ostra_push_latest_id", String(id));
      updateNoticeDot();
    }
    if (id <= 0 || id <= seen) return;
    localStorage.setItem("ostra_push_seen", String(id));
    showPushNotice(record.content, record.time, record.url);
  } catch (e) {
    /* a record or a storage that cannot be read drops the notice */
  }
}

// ---------- banner ----------

let bannerTimer = null;

function cancelBannerClose() {
  if (bannerTimer !== null) clearTimeout(bannerTimer);
  bannerTimer = null;
}

function armBannerClose(bar) {
  cancelBannerClose();
  bannerTimer = setTimeout(() => {
    bannerTimer = null;
    if ($("#pushNoticeBar") === bar) closePushNotice();
  }, BANNER_MS);
}

// The start of a long notice and a button that shows the rest.
function bannerText(content) {
  const chars = Array.from(content === null || content === undefined ? "" : String(content));
  if (chars.length <= BANNER_CHARS) return noticeHtml(content);
  return noticeHtml(chars.slice(0, BANNER_CHARS).join("")) + "…" +
    '<button type="button" class="push-notice-more">展开全文</button>';
}

// Notice texts keep their line breaks.
function noticeHtml(text) {
  return esc(text === null || text === undefined ? "" : text).replace(/\r?\n/g, "<br>");
}

// A banner shows this many characters of a longer notice; the rest on a click.
const BANNER_CHARS = 60;

export function showPushNotice(content, time, url) {
  cancelBannerClose();
  const old = $("#pushNoticeBar");
  if (old) old.remove();

  const link = noticeLink(url);
  const hasTime = time !== null && time !== undefined && time !== "";
  const bar = document.createElement("div");
  bar.id = "pushNoticeBar";
  bar.className = "push-notice";
  bar.innerHTML =
    '<div class="push-notice-icon">📢</div>' +
    '<div class="push-notice-body' + (link ? " clickable" : "") + '">' +
      '<div class="push-notice-title">官方通知</div>' +
      '<div class="push-notice-text">' + bannerText(content) + "</div>" +
      (link
        ? '<div class="push-notice-link">点击查看详情 →</div>'
        : hasTime ? '<div class="push-notice-time">' + esc(time) + "</div>" : "") +
    "</div>" +
    '<button type="button" class="push-notice-close" title="关闭" aria-label="关闭">×</button>';
  if (link) {
    bar.dataset.url = link;
    makeButton(bar.querySelector(".push-notice-body"), () => openPushLink(link), "link");
  }
  bar.querySelector(".push-notice-close").addEventListener("click", closePushNotice);
  const more = bar.querySelector(".push-notice-more");
  if (more) {
    more.addEventListener("click", (ev) => {
      ev.stopPropagation(); // the body's own click opens its link
      cancelBannerClose();
      bar.querySelector(".push-notice-text").innerHTML = noticeHtml(content);
    });
  }
  bar.addEventListener("mouseenter", cancelBannerClose);
  bar.addEventListener("mouseleave", () => armBannerClose(bar));
  document.body.appendChild(bar);
  requestAnimationFrame(() => bar.classList.add("show"));
  armBannerClose(bar);
}

export function closePushNotice() {
  cancelBannerClose();
  const bar = $("#pushNoticeBar");
  if (!bar) return;
  bar.classList.remove("show");
  // Only this banner goes; one that replaced it meanwhile stays.
  setTimeout(() => bar.remove(), BANNER_FADE_MS);
}

export function openPushLink(url) {
  closePushNotice();
  openInBrowser(url);
}

// ---------- the dot and the centre ----------

export function updateNoticeDot() {
  const unread = storedNoticeId("ostra_push_latest_id") > storedNoticeId("ostra_push_read_id");
  const dot = $("#notice-dot");
  if (dot) dot.classList.toggle("hidden", !unread);
  const entry = $("#nav-notice");
  if (entry) entry.classList.toggle("has-new", unread);
}

let noticeDialog = null;

export async function openNoticeCenter() {
  if ($("#noticeCenterMask")) return;
  noticeDialog = openModal({
    id: "noticeCenterMask",
    className: "guide-mask",
    html:
      '<div class="notice-card">' +
        '<div class="notice-head">' +
          '<span class="notice-head-title">📢 官方公告</span>' +
          '<button type="button" class="notice-close" title="关闭" aria-label="关闭">×</button>' +
        "</div>" +
        '<div id="noticeList" class="notice-list"><div class="notice-empty">正在加载...</div></div>' +
      "</div>",
    title: ".notice-head-title",
    initialFocus: ".notice-close",
    onCancel: closeNoticeCenter,
  });
  const mask = noticeDialog.el;
  mask.querySelector(".notice-close").addEventListener("click", closeNoticeCenter);
  requestAnimationFrame(() => mask.classList.add("show"));

  try {
    const latest = storedNoticeId("ostra_push_latest_id");
    if (latest > 0) localStorage.setItem("ostra_push_read_id", String(latest));
  } catch (e) {
    /* storage refused: the dot stays */
  }
  updateNoticeDot();

  await fillNoticeList(mask, mask.querySelector("#noticeList"));
}

// The centre's list from /api/push/list. A call that did not reach the server (the
// client's own failure envelope, code -1) or threw is a failed load with a retry, not
// an empty history.
async function fillNoticeList(mask, list) {
  let r;
  try {
    r = await apiPushList();
  } catch (e) {
    r = null;
  }
  if (!mask.isConnected) return;
  if (!r || r.code === -1) {
    showLoadFailed(list, "加载失败,请稍后再试", () => fillNoticeList(mask, list));
    return;
  }
  if (r.code !== 0 || !Array.isArray(r.data) || r.data.length === 0) {
    list.innerHTML = '<div class="notice-empty">暂无公告</div>';
    return;
  }
  list.innerHTML = "";
  r.data.forEach((n) => {
    const rec = n && typeof n === "object" ? n : {};
    const link = noticeLink(rec.url);
    const item = document.createElement("div");
    item.className = "notice-item" + (link ? " clickable" : "");
    item.innerHTML =
      '<div class="notice-item-text">' + noticeHtml(rec.content) + "</div>" +
      '<div class="notice-item-foot">' +
        '<span class="notice-item-time">' + esc(rec.time) + "</span>" +
        (link ? '<span class="notice-item-link">点击打开 →</span>' : "") +
      "</div>";
    if (link) makeButton(item, () => openPushLink(link), "link");
    list.appendChild(item);
  });
}

export function closeNoticeCenter() {
  const mask = $("#noticeCenterMask");
  if (!mask) return;
  mask.classList.remove("show");
  mask.id = "";
  const dialog = noticeDialog;
  noticeDialog = null;
  setTimeout(() => (dialog ? dialog.close() : mask.remove()), CENTRE_FADE_MS);
}
