// Client of the shell's own routes (/app/...), one function per route in the order of
// the shell's route table (service/routes.cpp), as js/api.js has one per backend route.
//
// Every request goes through appFetch, which adds the per-start key the shell hands to
// our own documents (window.ostrakitKey). In a plain browser there is no key and the
// shell answers 403. The page's error reporter in index.html posts /app/jserr on its
// own: it runs before any script of the page has loaded.
//
// A route function resolves to the shell's reply (parsed JSON; plain text for
// /app/dlconf) when the status is a success, and otherwise rejects with a shellError
// whose kind says what went wrong:
//   "unreachable"  no reply at all (no shell, the request failed); message from the cause
//   "refused"      an error status; `status`, and `reply` when its body is JSON
//   "bad-reply"    a success status whose body is not JSON

export class shellError extends Error {
  constructor(kind, message, status, reply) {
    super(message);
    this.kind = kind;
    this.status = status || 0;
    this.reply = reply === undefined ? null : reply;
  }
}

export function appFetch(path, init) {
  const opts = Object.assign({}, init || {});
  const headers = new Headers(opts.headers || {});
  if (window.ostrakitKey !== undefined && window.ostrakitKey !== null) {
    headers.set("X-Ostrakit-Key", String(window.ostrakitKey));
  }
  opts.headers = headers;
  return fetch(path, opts);
}

function query(params) {
  return Object.keys(params)
    .map((k) => k + "=" + encodeURIComponent(params[k]))
    .join("&");
}

async function call(path, init, asText) {
  let r;
  try {
    r = await appFetch(path, init);
  } catch (e) {
    throw new shellError("unreachable", e && e.message ? e.message : String(e));
  }
  const text = await r.text().catch(() => "");
  if (!r.ok) {
    let reply = null;
    try {
      reply = JSON.parse(text);
    } catch (e) {
      reply = null;
    }
    const msg = reply && typeof reply === "object" && reply.msg ? reply.msg : "HTTP " + r.status;
    throw new shellError("refused", msg, r.status, reply);
  }
  if (asText) return text;
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new shellError("bad-reply", e && e.message ? e.message : String(e), r.status);
  }
}

function get(path, params) {
  return call(params ? path + "?" + query(params) : path);
}

function post(path, body) {
  return call(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
}

// A reply that the shell refused with a JSON body counts as that body; any other
// failure stays a failure. For routes whose callers show the shell's own refusal.
export function refusalReply(e) {
  if (e instanceof shellError && e.kind === "refused" && e.reply && typeof e.reply === "object") return e.reply;
  throw e;
}

// ---------- the routes ----------

// True when the page runs inside the shell: /app/ping answers with a success status.
export async function shellPresent() {
  try {
    const r = await appFetch("/app/ping");
    return r.ok;
  } catch (e) {
    return false;
  }
}

export const appVersion = () => get("/app/version");
export const appDevGuid = () => get("/app/dev/guid");

// Window calls: the reply and any failure are ignored.
function winCall(path) {
  appFetch(path).catch(() => {});
}
export const winMin = () => winCall("/app/win/min");
export const winMax = () => winCall("/app/win/max");
export const winClose = () => winCall("/app/win/close");
export const winDrag = () => winCall("/app/win/drag");
export const winResize = (ht) => winCall("/app/win/resize?ht=" + ht);

export const credLoad = () => get("/app/cred/load");
export const credSave = (username, password, remember) =>
  post("/app/cred/save", { username: username, password: password, remember: !!remember });

export const toolCheck = (dir, exe) => get("/app/tool/check", { dir: dir, exe: exe });
export const toolLaunch = (request) => post("/app/tool/launch", request);

// A tool's policy text, always fetched anew: the version and the download link it
// holds change when the tool is updated.
export const dlconf = (name) => call("/app/dlconf?" + query({ name: name }), { cache: "no-store" }, true);

export const toolDownload = (request) => post("/app/tool/download", request);
export const toolDlProgress = (toolKey) => get("/app/tool/dlprogress", { tool_key: toolKey });
export const toolDlCancel = (toolKey) => get("/app/tool/dlcancel", { tool_key: toolKey });
// The repair's check, the uninstall and the reveal take { tool_key, install_dir, exe_path }
// (the uninstall also `close`: end running copies first).
export const toolVerify = (target) => post("/app/tool/verify", target);
export const toolUninstall = (target) => post("/app/tool/uninstall", target);
export const toolReveal = (target) => post("/app/tool/reveal", target);
export const openUrl = (url) => post("/app/openurl", { url: url });
export const posterSave = (image, name) => post("/app/poster", { image: image, name: name });
