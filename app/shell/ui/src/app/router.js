// Routes, gating and the sidebar user chip.
//
// The URL fragment has the form #/name (a leading "/" and anything after "?" are
// ignored). Every render resolves the route, applies the gating rules, switches between
// the login page and the main application and hands the view container to the route's
// view. Views get a second argument, live(): a view that awaits data must write into the
// container only while live() is true, so a slow earlier render never overwrites the view
// of a later one. The login route's view is the login page itself: it runs without a
// container, once open dialogs are cancelled.

import { apiMe, apiPoints, getToken, saveSession, savedUser } from "../api/backend.js";
import { $, state } from "./core.js";
import { cancelAllDialogs } from "./focus.js";
import { ensureHeartbeat } from "./notices.js";
import { renderWebEmbed } from "./downloads.js";

// The route table (routes.js, the page's index) is handed over at start-up by
// startRouter; the views it names call navigate and render from here.
let ROUTES = {};

export function startRouter(routes) {
  ROUTES = routes;
  window.addEventListener("hashchange", () => {
    render();
  });
}

function routeName(hash) {
  let h = hash || "";
  if (h.charAt(0) === "#") h = h.slice(1);
  if (h.charAt(0) === "/") h = h.slice(1);
  const q = h.indexOf("?");
  return q >= 0 ? h.slice(0, q) : h;
}

export function currentRoute() {
  const name = routeName(location.hash);
  if (Object.prototype.hasOwnProperty.call(ROUTES, name)) return name;
  return getToken() ? "tools" : "login";
}

// Sets the fragment; the fragment change runs render. Setting the fragment it already
// has fires no change, so render runs directly then.
export function navigate(hash) {
  if (location.hash === hash) {
    render();
    return;
  }
  location.hash = hash;
}

function isAdminUser() {
  return !!(state.user && state.user.is_admin === true);
}

function showAdminNav(isAdmin) {
  const el = $("#nav-fbadmin");
  if (el) el.classList.toggle("hidden", !isAdmin);
}

// Sessions stored before the backend sent is_admin: ask /api/me in the background and
// merge its answer. A reply that arrives after the session changed is dropped.
function refreshAdminFlag() {
  const askedFor = state.user;
  const token = getToken();
  apiMe()
    .then((r) => {
      if (!r || r.code !== 0 || !r.data || typeof r.data !== "object") return;
      if (!token || state.user !== askedFor || getToken() !== token) return;
      state.user = Object.assign({}, state.user, r.data);
      saveSession(token, state.user);
      showAdminNav(isAdminUser());
    })
    .catch(() => {});
}

let renderSeq = 0;

export async function render() {
  const seq = ++renderSeq;
  const route = currentRoute();
  const entry = ROUTES[route];
  const token = getToken();

  if (entry.session && !token) {
    navigate("#/login");
    return;
  }
  if (route === "login" && token) {
    navigate("#/tools");
    return;
  }

  if (!state.user) state.user = savedUser();
  const isAdmin = isAdminUser();
  if (entry.admin && !isAdmin) {
    navigate("#/tools");
    return;
  }
  showAdminNav(isAdmin);
  if (state.user && !Object.prototype.hasOwnProperty.call(state.user, "is_admin")) refreshAdminFlag();

  $("#page-login").classList.toggle("hidden", route !== "login");
  $("#app-main").classList.toggle("hidden", route === "login");
  document.documentElement.removeAttribute("data-boot"); // the screens follow the route from now on
  document.querySelectorAll(".side-nav a[data-nav]").forEach((a) => {
    const active = a.getAttribute("data-nav") === route;
    a.classList.toggle("active", active);
    if (active) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  });
  if (route === "login") {
    cancelAllDialogs();
    entry.view();
    return;
  }

  // A resumed session starts the heartbeat and pushed notices here, because it never
  // passes through the login.
  ensureHeartbeat();
  refreshUserChip();

  const box = $("#view-container");
  box.classList.toggle("embed-full", !!entry.embed);
  box.classList.remove("tools-hall");
  const live = () => seq === renderSeq && currentRoute() === route;
  if (entry.embed) {
    renderWebEmbed(box, entry.embed, entry.name);
    return;
  }
  await entry.view(box, live);
}

// ---------- user chip ----------

// The balance the user was last shown, {username, balance}: the next start shows it on
// its first frame, marked as not yet refreshed, until the points call answers. Signing
// out (clearSession) removes it.
const LAST_BALANCE_KEY = "ostra_points_last";

function saveLastBalance(username, balance) {
  if (typeof balance !== "number" && typeof balance !== "string") return;
  try {
    localStorage.setItem(LAST_BALANCE_KEY, JSON.stringify({ username: username, balance: balance }));
  } catch (e) {
    /* storage refused: the next start shows no figure until the call answers */
  }
}

// The balance kept for `username`, or null (none kept, another user's, unreadable).
function lastBalance(username) {
  try {
    const kept = JSON.parse(localStorage.getItem(LAST_BALANCE_KEY) || "null");
    if (!kept || typeof kept !== "object" || kept.username !== username) return null;
    const b = kept.balance;
    return (typeof b === "number" && Number.isFinite(b)) || (typeof b === "string" && b !== "") ? b : null;
  } catch (e) {
    return null;
  }
}

let staleRefresh = null; // the call that replaces a figure from the last session

export function refreshUserChip() {
  const raw = state.user ? state.user.username : "";
  const name = raw === null || raw === undefined ? "" : String(raw);
  $("#user-name").textContent = name || "-";
  $("#user-avatar").textContent = name ? Array.from(name)[0].toUpperCase() : "G";
  const pc = state.pointsCache;
  const fresh = !!pc && pc.balance !== null && pc.balance !== undefined;
  if (fresh && name) saveLastBalance(name, pc.balance);
  // Before this session's points call has answered, the figure the user saw last
  // time, marked as such and asked for anew; the answer replaces it.
  const last = pc || !name ? null : lastBalance(name);
  const el = $("#user-points-balance");
  el.textContent = (fresh ? pc.balance : last !== null ? last : 0) + " 积分";
  el.classList.toggle("stale", last !== null);
  if (last === null) {
    el.removeAttribute("title");
    return;
  }
  el.title = "上次的积分,正在刷新";
  if (!staleRefresh) staleRefresh = refreshPoints().catch(() => {}).finally(() => { staleRefresh = null; });
}

export async function refreshPoints() {
  const r = await apiPoints();
  if (r && r.code === 0 && r.data) {
    state.pointsCache = r.data;
    refreshUserChip();
  }
}
