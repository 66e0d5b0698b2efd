// Signing in and out, and the remembered login.
//
// Inside the shell the login is remembered by the shell's encrypted credential store
// (/app/cred/save, /app/cred/load). In a plain browser only the account name is kept,
// under ostra_cred; the password is left to the browser's own password manager.

import { apiLogin, apiMe, clearSession, getToken, saveSession } from "../api/backend.js";
import { $, state, toast } from "./core.js";
import { focusVisibly } from "./focus.js";
import { startHeartbeat, stopHeartbeat } from "./notices.js";
import { checkInviteGuide } from "./referral.js";
import { navigate, refreshPoints } from "./router.js";
import { appDevGuid, appVersion, credLoad, credSave, shellError, shellPresent } from "./shell.js";

const LOGIN_BUTTON_TEXT = "登 录";

// A shell that answered with an error status counts as an answer without the detail.
const refusedAsNull = (e) => {
  if (e instanceof shellError && e.kind === "refused") return null;
  throw e;
};

// Client version, name and machine GUID from the shell. A request that fails leaves
// the details not yet read empty (and the GUID unasked when /app/version failed).
async function clientDetails() {
  const d = { version: "", name: "", guid: "" };
  try {
    const v = await appVersion().catch(refusedAsNull);
    if (v) {
      if (v.version !== undefined && v.version !== null) d.version = String(v.version);
      if (v.name !== undefined && v.name !== null) d.name = String(v.name);
    }
    const g = await appDevGuid().catch(refusedAsNull);
    if (g && g.guid !== undefined && g.guid !== null) d.guid = String(g.guid);
  } catch (e) {
    /* no shell, or a reply that is not JSON */
  }
  return d;
}

// One sign-in at a time: the button stays disabled and reads "验证中..." from the press
// until the whole sign-in has ended (login reply, /api/me, points, the switch to the
// tool hall), so a second press or Enter during the wait sends nothing.
let loginBusy = false;

export async function doLogin() {
  if (loginBusy) return;
  const btn = $("#btn-login");
  const username = $("#login-username").value.trim();
  const password = $("#login-password").value;
  const invite = $("#login-invite").value.trim().toUpperCase();
  const remember = $("#login-remember").checked;
  const msgEl = $("#login-msg");

  if (!username || !password) {
    msgEl.textContent = "请输入账号和密码";
    focusLoginField();
    return;
  }

  loginBusy = true;
  btn.disabled = true;
  btn.textContent = "验证中...";
  msgEl.textContent = "";
  try {
    await signIn(username, password, invite, remember);
  } finally {
    loginBusy = false;
    btn.disabled = false;
    btn.textContent = LOGIN_BUTTON_TEXT;
  }
}

async function signIn(username, password, invite, remember) {
  const d = await clientDetails();
  const r = await apiLogin(username, password, invite, d.version, d.name, d.guid);

  const data = r && r.code === 0 && r.data && typeof r.data === "object" ? r.data : null;
  if (!data || !data.token) {
    $("#login-msg").textContent = (r && r.msg) || "登录失败";
    $("#login-register-link").classList.remove("hidden");
    // The password is what is usually wrong: ready to be typed again.
    const pw = $("#login-password");
    pw.focus();
    pw.select();
    return;
  }

  const token = String(data.token);
  let user = data;
  saveSession(token, user);
  state.user = user;
  // Waited for, so that the invite guide below already sees invite_prompt_off.
  const me = await apiMe();
  if (me && me.code === 0 && me.data && typeof me.data === "object" && getToken() === token) {
    user = Object.assign({}, user, me.data);
    saveSession(token, user);
    state.user = user;
  }
  state.pointsCache = null;
  saveCredential(username, password, remember);
  toast(r.msg || "登录成功");
  await refreshPoints();
  startHeartbeat();
  navigate("#/tools");
  checkInviteGuide();
}

// Puts the focus in the first empty login field, or on the login button when both are
// filled (a remembered login then signs in with Enter).
let loginAutoFocus = null;

export function focusLoginField() {
  const user = $("#login-username");
  const pw = $("#login-password");
  if (!user.value.trim()) loginAutoFocus = user;
  else if (!pw.value) loginAutoFocus = pw;
  else loginAutoFocus = $("#btn-login");
  focusVisibly(loginAutoFocus);
}

export async function saveCredential(username, password, remember) {
  if (await shellPresent()) {
    let j;
    try {
      j = await credSave(username, password, remember);
    } catch (e) {
      // Only a request that failed keeps the name in the page's storage; a refusal or a
      // reply that is not JSON leaves it alone.
      if (!(e instanceof shellError && e.kind === "unreachable")) return;
      j = undefined;
    }
    if (j !== undefined) {
      if (j && typeof j === "object" && j.ok === false) toast("记住密码保存失败: " + (j.msg || "未知原因"), true);
      return;
    }
  }
  try {
    if (remember) localStorage.setItem("ostra_cred", JSON.stringify({ username: username }));
    else localStorage.removeItem("ostra_cred");
  } catch (e) {
    /* storage refused: nothing is remembered */
  }
}

// The remembered login arrives after the shell has answered two requests; by then the
// user may already be typing. What the user typed is never overwritten.
export async function fillSavedCredential() {
  const fields = [$("#login-username"), $("#login-password")];
  let typed = false;
  const onInput = () => {
    typed = true;
  };
  fields.forEach((el) => el.addEventListener("input", onInput));
  try {
    await fillFromStore(() => !typed);
  } finally {
    fields.forEach((el) => el.removeEventListener("input", onInput));
  }
  // The login page focused the first empty field before the fill; unless the user has
  // typed or moved the focus since, it follows the filled values.
  const at = document.activeElement;
  if (!typed && (at === loginAutoFocus || at === document.body) && !$("#page-login").classList.contains("hidden")) {
    focusLoginField();
  }
}

async function fillFromStore(untouched) {
  if (await shellPresent()) {
    let j;
    try {
      j = await credLoad().catch(refusedAsNull);
    } catch (e) {
      j = undefined; // the load failed: fall back to the page's storage
    }
    if (j !== undefined) {
      if (j && typeof j === "object" && j.username && untouched()) {
        $("#login-username").value = String(j.username);
        $("#login-password").value = j.password === null || j.password === undefined ? "" : String(j.password);
      }
      return;
    }
  }
  let entry;
  try {
    entry = JSON.parse(localStorage.getItem("ostra_cred"));
  } catch (e) {
    return; // an entry that does not parse is ignored
  }
  if (!entry || typeof entry !== "object" || Array.isArray(entry)) return;
  const name = entry.username === null || entry.username === undefined ? "" : String(entry.username);
  const fill = untouched();
  if (fill) $("#login-username").value = name;
  if (Object.prototype.hasOwnProperty.call(entry, "password")) {
    // Written by an earlier build: use it once, then keep the name alone.
    if (fill && entry.password !== null && entry.password !== undefined && entry.password !== "") {
      $("#login-password").value = String(entry.password);
    }
    try {
      localStorage.setItem("ostra_cred", JSON.stringify({ username: name }));
    } catch (e) {
      /* storage refused */
    }
  }
}

export function doLogout() {
  stopHeartbeat();
  clearSession();
  state.user = null;
  state.pointsCache = null;
  state.toolsCache = null;
  navigate("#/login");
}
