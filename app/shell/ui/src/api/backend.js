// Backend client, served on its own as js/api.js (loaded before js/app.js).
//
// Every backend call goes through apiFetch, which adds the bearer token, enforces the
// 20-second watchdog over the whole exchange and turns every failure into an envelope {code, msg, data}, so
// callers never see an exception. Everything exported here is the client's interface
// and is defined on window under the same name (api/main.js).

export const API_BASE = "@OSTRAKIT_API_BASE@";
const API_TIMEOUT_MS = 20000;

const ENV_TIMEOUT = "请求超时,服务器无响应,请稍后再试";
const ENV_NETWORK = "连接服务器失败,请检查网络或联系管理员";
const ENV_BAD_BODY = "服务器返回异常";

export function apiBase() {
  return API_BASE;
}

// ---------- stored session ----------

export function getToken() {
  try {
    return localStorage.getItem("ostra_token") || "";
  } catch (e) {
    return "";
  }
}

export function saveSession(token, user) {
  localStorage.setItem("ostra_token", token);
  localStorage.setItem("ostra_user", JSON.stringify(user));
}

export function clearSession() {
  localStorage.removeItem("ostra_token");
  localStorage.removeItem("ostra_user");
  // The balance the user was last shown (the sidebar chip's, js/app.js) goes with them.
  localStorage.removeItem("ostra_points_last");
}

// The stored user record, or null when there is none or it is not a JSON object.
export function savedUser() {
  let text;
  try {
    text = localStorage.getItem("ostra_user");
  } catch (e) {
    return null;
  }
  if (!text) return null;
  try {
    const u = JSON.parse(text);
    return u && typeof u === "object" && !Array.isArray(u) ? u : null;
  } catch (e) {
    return null;
  }
}

// ---------- backend request ----------

function apiEnvelope(msg) {
  return { code: -1, msg: msg, data: null };
}

export async function apiFetch(method, path, body) {
  const headers = { "Content-Type": "application/json" };
  const token = getToken();
  if (token) headers["Authorization"] = "Bearer " + token;

  // The watchdog covers the whole exchange, head and body: a backend that stalls after
  // its head still ends in the time-out envelope.
  const ctrl = new AbortController();
  let timedOut = false;
  const watchdog = setTimeout(() => {
    timedOut = true;
    ctrl.abort();
  }, API_TIMEOUT_MS);

  const init = { method: method, headers: headers, signal: ctrl.signal };
  if (body !== undefined && body !== null) init.body = JSON.stringify(body);

  let resp;
  let text;
  try {
    resp = await fetch(apiBase() + path, init);
    // An expired session ends whatever the body holds (a proxy's or gateway's page
    // included); the login call is exempt so that a wrong password stays a failure.
    if (resp.status === 401 && path !== "/api/auth/login") endSession();
    text = await resp.text();
  } catch (e) {
    return apiEnvelope(timedOut ? ENV_TIMEOUT : ENV_NETWORK);
  } finally {
    clearTimeout(watchdog);
  }

  let data;
  try {
    data = JSON.parse(text);
  } catch (e) {
    return apiEnvelope(ENV_BAD_BODY);
  }
  // Callers read members of the reply; anything but an object is not an envelope.
  if (!data || typeof data !== "object" || Array.isArray(data)) {
    return apiEnvelope(ENV_BAD_BODY);
  }
  return data;
}

// A 401 reply: the stored session is gone and the page shows the login page.
function endSession() {
  clearSession();
  location.hash = "#/login";
}

// ---------- endpoints ----------

export function apiLogin(username, password, inviteCode, clientVersion, clientName, machineGuid) {
  const body = { username: username, password: password };
  if (inviteCode) body.invite_code = inviteCode;
  if (clientVersion) {
    body.client_version = clientVersion;
    body.client_name = clientName || "Ostrakit";
  }
  if (machineGuid) body.machine_guid = machineGuid;
  return apiFetch("POST", "/api/auth/login", body);
}

export function apiMe() {
  return apiFetch("GET", "/api/me");
}

export function apiTools() {
  return apiFetch("GET", "/api/tools");
}

export function apiToolUse(toolKey) {
  return apiFetch("POST", "/api/tools/use", { tool_key: toolKey });
}

export function apiFeedbackTools() {
  return apiFetch("GET", "/api/feedback/tools");
}

export function apiFeedbackVote(toolKey, vote) {
  return apiFetch("POST", "/api/feedback/vote", { tool_key: toolKey, vote: vote });
}

export function apiFeedbackMsg(toolKey, qq, content) {
  return apiFetch("POST", "/api/feedback/message", { tool_key: toolKey, qq: qq, content: content });
}

export function apiFbAdminList() {
  return apiFetch("GET", "/api/feedback/admin/list");
}

export function apiPoints() {
  return apiFetch("GET", "/api/points");
}

export function apiCheckin() {
  return apiFetch("POST", "/api/checkin");
}

export function apiRedeemItems() {
  return apiFetch("GET", "/api/redeem/items");
}

export function apiRedeem(itemKey, qty) {
  return apiFetch("POST", "/api/redeem", { item_key: itemKey, qty: qty });
}

export function apiReferralMy() {
  return apiFetch("GET", "/api/referral/my");
}

export function apiReferralBind(code) {
  return apiFetch("POST", "/api/referral/bind", { invite_code: code });
}

export function apiUserPrefs() {
  return apiFetch("POST", "/api/user/prefs", { invite_prompt_off: 1 });
}

export function apiPushLatest() {
  return apiFetch("GET", "/api/push/latest");
}

export function apiPushList() {
  return apiFetch("GET", "/api/push/list");
}

export function apiHeartbeat() {
  return apiFetch("POST", "/api/client/heartbeat");
}

export function apiRechargeCreate(amount, channel) {
  return apiFetch("POST", "/api/points/recharge/create", { amount: amount, channel: channel });
}

export function apiRechargeStatus(orderNo) {
  return apiFetch("GET", "/api/points/recharge/status?order_no=" + encodeURIComponent(orderNo));
}
