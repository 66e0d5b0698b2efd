// The tool hall: the catalogue as cards by category, the search field, the built-in
// environment packs and engine products, and the cards' background decoration
// (installed state, use-count roll-up, the version of the tool's policy text and the
// New badge).

import { apiTools } from "../api/backend.js";
import { esc, showLoadFailed, state, viewTitleRow } from "./core.js";
import { __envDownload, openExternal } from "./downloads.js";
import { makeButton } from "./focus.js";
import { navigate, refreshPoints } from "./router.js";
import { DOWNLOAD_BASE } from "./settings.js";
import { findByKey, showMoreButton } from "./toolcard.js";
import { launchTool } from "./toolflow.js";
import { bindCardMenus, closeToolMenu } from "./toolmenu.js";
import { toolIcon } from "./toolicons.js";
import { cachedTool, hasOwn, isBrowserDl, loadToolVer, readPolicyValue, toolInstalled, toolSource, toolVerCache } from "./toolmodel.js";

// Categories in tab order. "other" also holds tools without a category; "env" holds
// only the built-in environment packs.
export const TOOL_CATS = [
  { key: "version", name: "版本工具" },
  { key: "client", name: "客户端工具" },
  { key: "other", name: "其他工具" },
  { key: "engine", name: "引擎相关" },
  { key: "env", name: "系统环境" },
];

export const ENV_PACKS = [
  { icon: "env_vc", name: "Visual C++运行库", desc: "Vc运行库，子源微端报错安装此环境包",
    buttons: [{ label: "点击下载", url: DOWNLOAD_BASE + "/ostra2/VC运行库.rar" }] },
  { icon: "env_dx", name: "DirectX显卡驱动", desc: "地图工具打开地图白屏需安装此环境包",
    buttons: [{ label: "点击下载", url: DOWNLOAD_BASE + "/ostra2/DirectX_Setup.exe" }] },
];

export const ENGINES = [
  { icon: "eng_vell", name: "Vell独立端引擎", desc: "扩展性强、开发深度玩法", qq: "@OSTRAKIT_ENGINE_QQ1@", url: "@OSTRAKIT_ENGINE_QQ1_URL@" },
  { icon: "eng_xh", name: "XH盛大端引擎", desc: "简单易上手", qq: "@OSTRAKIT_ENGINE_QQ2@", url: "@OSTRAKIT_ENGINE_QQ2_URL@" },
];

// Engine badges per tool key, shown in list order.
export const ADAPT_LBL = {
  vell: { label: "Vell", bg: "#e0362c" },
  xh: { label: "XH", bg: "#2f6bff" },
  all: { label: "通用", bg: "#f0820c" },
};
export const ADAPT = {};
[
  [["ui_editor", "game_edit", "drop_rate", "map_editor", "res_editor", "mat_stitch"], ["vell", "xh"]],
  [["vell_engine_cvt", "cq2vell", "vell_map", "action_editor", "magic_anim", "res_calc", "item_editor"], ["vell"]],
  [["cq_map", "tarrowby_wanneng", "char_find", "char_replace", "batch_rename", "ftp_transfer"], ["all"]],
].forEach(([keys, badges]) => keys.forEach((k) => { ADAPT[k] = badges; }));

const SEARCH_DELAY_MS = 250;
const COUNT_ROLL_MS = 800;

function toolCategory(t) {
  return t && t.category ? String(t.category) : "other";
}

export function toolMatch(obj, kw) {
  const name = String(obj.name == null ? "" : obj.name).toLowerCase();
  const d = obj.description != null ? obj.description : obj.desc;
  const desc = String(d == null ? "" : d).toLowerCase();
  return name.includes(kw) || desc.includes(kw);
}

// ---------- use counts ----------

// Plain below ten thousand; from there in units of ten thousand, cut to one decimal.
export function fmtUseCount(n) {
  let v = Number(n);
  if (!isFinite(v) || v <= 0) return "";
  v = Math.floor(v);
  if (v < 10000) return String(v);
  const tenths = Math.floor(v / 1000);
  const text = tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
  return text + "万";
}

const countRolls = new WeakMap();

// Rolls the element's text up from 0 to the target, easing out over 800 ms; the
// formatted count stands at the end.
export function animateCount(el, target) {
  if (countRolls.has(el)) cancelAnimationFrame(countRolls.get(el));
  const goal = Number(target) || 0;
  const start = performance.now();
  const step = (now) => {
    const p = Math.min(1, (now - start) / COUNT_ROLL_MS);
    if (p >= 1) {
      countRolls.delete(el);
      el.textContent = fmtUseCount(goal);
      return;
    }
    const text = String(Math.round(goal * (1 - Math.pow(1 - p, 3))));
    // The one text node takes each frame's number: a new node per frame would leave
    // dozens behind for the collector on every card.
    const node = el.firstChild;
    if (node && node.nodeType === Node.TEXT_NODE && !node.nextSibling) {
      if (node.data !== text) node.data = text;
    } else {
      el.textContent = text;
    }
    countRolls.set(el, requestAnimationFrame(step));
  };
  countRolls.set(el, requestAnimationFrame(step));
}

// ---------- version and New badge ----------

// Reads the tool's current version from its policy text, shows it on the card and
// raises the New badge for an installed tool whose version the user has not
// acknowledged. Every failure leaves the card as it is.
export async function syncToolVerFromConf(toolKey, confName) {
  let version;
  try {
    version = await readPolicyValue(confName, "update1");
  } catch (e) {
    return;
  }
  if (!version) return;
  toolVerCache()[toolKey] = version;
  const line = document.getElementById("tv-" + toolKey);
  if (line) line.textContent = "v" + version;
  const t = cachedTool(toolKey);
  if (!t) return;
  try {
    if (!(await toolInstalled(t))) return;
  } catch (e) {
    return;
  }
  const seen = loadToolVer();
  if (hasOwn(seen, toolKey) && seen[toolKey] === version) return;
  findByKey(".tool-new", toolKey).forEach((holder) => {
    if (!holder.classList.contains("hidden")) return;
    holder.innerHTML = '<span class="new-badge">New</span>';
    holder.classList.remove("hidden");
  });
  // A version acknowledged before and a newer one now: the button fetches the update.
  if (hasOwn(seen, toolKey)) markUpdate(document.getElementById("tb-" + toolKey), version);
}

function markUpdate(btn, version) {
  if (!btn || btn.classList.contains("downloading")) return;
  btn.dataset.update = version;
  btn.disabled = false;
  btn.textContent = "更新到 v" + version;
  btn.title = "有新版本 v" + version + ",点击下载更新";
  btn.classList.add("ready", "update");
}

// ---------- cards ----------

function cardHead(icon, name, extra, verId, verText, right) {
  return (
    '<div class="tool-head">' +
      '<div class="tool-ico seal">' + icon + "</div>" +
      '<div class="tool-title">' +
        '<div class="tool-name-row"><span class="tool-name" title="' + name + '">' + name + "</span>" + extra + "</div>" +
        '<div class="tool-ver"' + (verId ? ' id="' + verId + '"' : "") + ">" + verText + "</div>" +
      "</div>" +
      right +
    "</div>"
  );
}

// The uses left of a tool with a quota (`vell_map`): 0 when the map has none.
function quotaLeft(quotas, key) {
  return quotas && hasOwn(quotas, key) ? Number(quotas[key]) || 0 : 0;
}

// `offline`: the catalogue is the last one kept, and a card's button offers nothing
// until the installed check finds the tool (a download needs the server).
export function toolCardHtml(t, quotas, offline) {
  const key = String(t.tool_key == null ? "" : t.tool_key);
  const k = esc(key);
  const uses = Number(t.use_count) || 0;
  const count = uses > 0
    ? '<span class="tool-use-count num-tab" data-key="' + k + '" data-n="' + esc(uses) + '" title="累计使用次数">0</span>'
    : "";
  const badges = hasOwn(ADAPT, key) ? ADAPT[key] : [];
  const right = badges.length
    ? '<div class="tool-head-right"><div class="tool-adapt">' +
        badges.map((b) => '<span class="ad-tag ad-' + b + '">' + ADAPT_LBL[b].label + "</span>").join("") +
      "</div></div>"
    : "";
  const src = toolSource(key);
  let quota = "";
  if (key === "vell_map") {
    const left = quotaLeft(quotas, key);
    quota = '<div class="tool-quota"><b class="num-tab' + (left === 0 ? " zero" : "") + '">' + esc(left) + "</b>剩余次数</div>";
  }
  return (
    '<div class="tool-card" data-key="' + k + '">' +
      cardHead(toolIcon(key), esc(t.name), count, "tv-" + k, "v" + esc(t.version), right) +
      '<div class="tool-desc">' + esc(t.description) + "</div>" +
      (src && src.kind === "conf" ? '<div class="tool-new hidden" data-key="' + k + '"></div>' : "") +
      '<div class="tool-foot">' + quota +
        '<span class="tool-dlinfo" data-key="' + k + '" aria-live="polite"></span>' +
        '<button type="button" class="tool-more hidden" data-key="' + k + '" aria-haspopup="menu" aria-expanded="false"' +
          ' title="更多操作" aria-label="更多操作">⋯</button>' +
        '<button type="button" class="btn-launch" id="tb-' + k + '" data-tool="' + k + '"' + (offline ? " disabled" : "") + ">" +
          (offline ? "离线" : isBrowserDl(key) ? "浏览器下载" : "立即下载") +
        "</button>" +
      "</div>" +
    "</div>"
  );
}

// A built-in card: an environment pack or an engine product, with its own foot.
function builtinCardHtml(p, kind, verText, foot) {
  return (
    '<div class="tool-card ' + kind + '">' +
      cardHead(toolIcon(p.icon), esc(p.name), "", "", verText, "") +
      '<div class="tool-desc">' + esc(p.desc) + "</div>" +
      '<div class="tool-foot">' + foot + "</div>" +
    "</div>"
  );
}

export function envCardHtml(p) {
  return builtinCardHtml(p, "env-card", "环境组件", p.buttons.map((b) =>
    '<button type="button" class="btn-launch" data-env-url="' + esc(encodeURIComponent(b.url)) + '">' + esc(b.label) + "</button>"
  ).join(""));
}

export function engCardHtml(p) {
  return builtinCardHtml(p, "eng-card", "引擎产品",
    '<div class="tool-quota">QQ群：' + esc(p.qq) + "</div>" +
    '<button type="button" class="btn-launch" data-join-url="' + esc(encodeURIComponent(p.url)) + '">点击加群</button>');
}

// Page-wide, for the engine cards: the chat group's join page in the user's browser.
export function __engJoin(encUrl) {
  return openExternal(encUrl, {
    opened: "已打开QQ群页面,请在浏览器中确认加群",
    failed: "打开加群页面失败",
    broken: "打开加群页面失败,请稍后重试",
  });
}

// ---------- decoration ----------

// Runs in the background after the cards are in place: installed buttons, use-count
// roll-ups, and the versions and New badges of conf tools.
export function afterToolCards(box, list) {
  list.forEach((t) => {
    toolInstalled(t)
      .then((yes) => {
        if (!yes) return;
        const btn = document.getElementById("tb-" + t.tool_key);
        if (!btn || btn.dataset.update) return;
        btn.disabled = false;
        btn.textContent = "启动";
        btn.classList.add("ready");
        showMoreButton(t.tool_key, true);
      })
      .catch(() => {});
  });
  box.querySelectorAll(".tool-use-count").forEach((el) => animateCount(el, Number(el.getAttribute("data-n"))));
  list.forEach((t) => {
    const src = toolSource(t.tool_key);
    if (src && src.kind === "conf") syncToolVerFromConf(t.tool_key, src.conf);
  });
}

// ---------- the view ----------

// The last catalogue the server sent, kept for a start while it cannot be reached.
const CATALOGUE_KEY = "ostra_tools_last";

function keepCatalogue(tools) {
  try {
    localStorage.setItem(CATALOGUE_KEY, JSON.stringify({ tools: tools }));
  } catch (e) {
    /* storage full or refused: the next offline start has no list */
  }
}

function lastCatalogue() {
  try {
    const d = JSON.parse(localStorage.getItem(CATALOGUE_KEY) || "null");
    return d && typeof d === "object" && Array.isArray(d.tools) ? d : null;
  } catch (e) {
    return null;
  }
}

let hallSeq = 0;
let hallLive = null;
let tsJustTyped = false;
let tsTimer = null;
let tsComposing = false;

function catCount(cat, tools) {
  if (cat === "env") return ENV_PACKS.length;
  if (cat === "engine") return ENGINES.length + tools.filter((t) => t.category === "engine").length;
  return tools.filter((t) => toolCategory(t) === cat).length;
}

// Cards are built once and kept by what they show: a render puts the kept element of a
// card whose fields are unchanged (`sig`, the catalogue's fields its markup is made
// from) back in place, so only new or changed cards are built and parsed, and cards
// that stay on screen keep their style and layout. The markup itself is not kept.
const cardCache = new Map(); // "t:" tool key, "env:" / "eng:" index → { sig, el, label, btnClass, ver }

// What the background decoration and the download flow wrote into a kept card goes
// back to how the card started (`kept`: its first button label and class and version
// line), so the decoration that follows finds it as it would a new card (the use
// count's roll starts again from 0 by itself).
function resetCard(kept, key, conf) {
  const el = kept.el;
  const btn = el.querySelector(".btn-launch[data-tool]");
  if (btn && (btn.disabled || btn.classList.contains("downloading"))) {
    // A flow (a download, a question) still holds this button: it goes on writing into
    // it off screen, and the card gets a fresh one.
    const fresh = btn.cloneNode(false);
    fresh.className = kept.btnClass;
    fresh.disabled = false;
    fresh.textContent = kept.label;
    btn.replaceWith(fresh);
  } else if (btn) {
    if (btn.textContent !== kept.label) btn.textContent = kept.label;
    if (btn.className !== kept.btnClass) btn.className = kept.btnClass;
  }
  const ver = el.querySelector(".tool-ver");
  if (ver && ver.textContent !== kept.ver) ver.textContent = kept.ver;
  // The menu button and the download line wait for the decoration and the flow again.
  const more = el.querySelector(".tool-more");
  if (more) more.classList.add("hidden");
  const info = el.querySelector(".tool-dlinfo");
  if (info && info.textContent) info.textContent = "";
  if (!conf) return;
  let holder = el.querySelector(".tool-new");
  if (!holder) {
    holder = document.createElement("div");
    holder.className = "tool-new";
    holder.setAttribute("data-key", key);
    el.insertBefore(holder, el.querySelector(".tool-foot"));
  }
  holder.classList.add("hidden");
  if (holder.firstChild) holder.textContent = "";
}

// The cards' buttons and menus answer through listeners on the grid, bound once when
// the grid is made: listeners of their own would be kept for every card of a long
// catalogue, and a card's fresh button needs no binding.
function bindGrid(grid) {
  grid.addEventListener("click", (ev) => {
    const btn = ev.target instanceof Element ? ev.target.closest(".btn-launch") : null;
    if (!btn || !grid.contains(btn)) return;
    if (btn.hasAttribute("data-tool")) launchTool(btn.getAttribute("data-tool"));
    else if (btn.hasAttribute("data-env-url")) __envDownload(btn.getAttribute("data-env-url"));
    else if (btn.hasAttribute("data-join-url")) __engJoin(btn.getAttribute("data-join-url"));
  });
  bindCardMenus(grid);
}

// The elements for `cards` (see showCards), in order: kept ones reset, the rest parsed
// together in one go.
function cardElements(cards) {
  const fresh = cards.filter((c) => {
    const kept = cardCache.get(c.id);
    return !kept || kept.sig !== c.sig;
  });
  const built = new Set(fresh.map((c) => c.id));
  if (fresh.length) {
    const tpl = document.createElement("template");
    tpl.innerHTML = fresh.map((c) => c.html()).join("");
    const els = Array.from(tpl.content.children);
    fresh.forEach((c, i) => {
      const el = els[i];
      const btn = el.querySelector(".btn-launch[data-tool]");
      const ver = el.querySelector(".tool-ver");
      cardCache.set(c.id, {
        sig: c.sig, el, label: btn ? btn.textContent : "", btnClass: btn ? btn.className : "", ver: ver ? ver.textContent : "",
      });
    });
  }
  return cards.map((c) => {
    const kept = cardCache.get(c.id);
    if (!built.has(c.id) && c.key !== undefined) resetCard(kept, c.key, c.conf);
    return kept.el;
  });
}

// Puts `els` into `grid`, in order, moving as few as it can: every child not in `keep`
// (a set holding `els`) is taken out first, so the cards that stay keep their order and
// need no move. Kept children not in `els` stay after them, in their order.
function placeCards(grid, els, keep) {
  Array.from(grid.children).forEach((child) => { if (!keep.has(child)) child.remove(); });
  let cur = grid.firstElementChild;
  els.forEach((el) => {
    if (el === cur) cur = cur.nextElementSibling;
    else grid.insertBefore(el, cur);
  });
}

// After the first screen, at most this many cards are built or moved into the grid in
// one frame (a first render of a long catalogue, a switch to a long category): each
// costs its parsing, style and layout, and a frame has about 16 ms.
const CARD_BATCH = 12;
// A card's height and the grid's gap (style.css), for a screenful's count.
const CARD_ROW_PX = 190 + 18;

// The cards the window can show at once, at most: the grid's columns at this width
// (style.css's breakpoints) times the rows the window's height holds, counting rows cut
// at the edges (the card area is shorter than the window by more than a row: title bar,
// head, tabs). The first frame builds only those, the rest come after.
function screenful() {
  const cols = innerWidth > 1200 ? 3 : innerWidth > 760 ? 2 : 1;
  return cols * Math.ceil(innerHeight / CARD_ROW_PX);
}

// Whether the card is built and already in `grid` (placing it costs no style or layout).
function placed(grid, c) {
  const kept = cardCache.get(c.id);
  return !!kept && kept.sig === c.sig && kept.el.parentNode === grid;
}

// Where the batch of `cards` from `from` ends: cards already in the grid come along for
// free; one that must be built or moved in ends the batch once `most` of those are in
// it or the batch spans `span` cards.
function batchEnd(grid, cards, from, most, span) {
  let moved = 0;
  for (let i = from; i < cards.length; i++) {
    if (placed(grid, cards[i])) continue;
    if (moved === most || i - from >= span) return i;
    moved++;
  }
  return cards.length;
}

// Shows `cards` ([{ id, sig, html, key?, conf?, tool? }], `html` making the markup) in
// `grid`, calling `onPlaced` with each batch's cards and their elements once they are in
// place; a later render (`seq` no longer current) stops a batched one. A tool listed
// twice gets a card for each time.
function showCards(grid, cards, seq, onPlaced) {
  const seen = new Map();
  const keep = new Set();
  cards.forEach((c) => {
    const n = (seen.get(c.id) || 0) + 1;
    seen.set(c.id, n);
    if (n > 1) c.id += "#" + n;
    const kept = cardCache.get(c.id);
    if (kept && kept.sig === c.sig) keep.add(kept.el);
  });
  const els = [];
  const step = (from) => {
    // The first frame shows the first screen: the cards below it come in the frames after.
    const end = from ? batchEnd(grid, cards, from, CARD_BATCH, Infinity) : batchEnd(grid, cards, 0, screenful(), screenful());
    const batch = cards.slice(from, end);
    const batchEls = cardElements(batch);
    batchEls.forEach((el) => {
      els.push(el);
      keep.add(el);
    });
    placeCards(grid, els, keep);
    onPlaced(batch, batchEls);
    if (end === cards.length) return;
    requestAnimationFrame(() => setTimeout(() => { if (seq === hallSeq) step(end); }, 0));
  };
  step(0);
}

// Cards of tools no longer in the catalogue are forgotten.
function forgetGoneTools(tools) {
  const keys = new Set(tools.map((t) => "t:" + String(t.tool_key == null ? "" : t.tool_key)));
  for (const id of cardCache.keys()) if (id.startsWith("t:") && !keys.has(id.replace(/#\d+$/, ""))) cardCache.delete(id);
}

// What a tool's card shows that can change between catalogues: everything else in its
// markup follows from the key.
function toolCardSig(t, key, quotas, offline) {
  const left = key === "vell_map" ? quotaLeft(quotas, key) : 0;
  return JSON.stringify([t.name, t.version, t.description, Number(t.use_count) || 0, left, !!offline]);
}

function toolCards(list, quotas, offline) {
  return list.map((t) => {
    const key = String(t.tool_key == null ? "" : t.tool_key);
    const src = toolSource(key);
    return {
      id: "t:" + key, key, tool: t, conf: !!(src && src.kind === "conf"),
      sig: toolCardSig(t, key, quotas, offline), html: () => toolCardHtml(t, quotas, offline),
    };
  });
}

// The line above the grid while the hall shows the last catalogue because the server
// could not be reached (`msg`, the reason); none when it answered.
function showOfflineLine(box, msg) {
  let line = box.querySelector(":scope > .hall-offline");
  if (!msg) {
    if (line) line.remove();
    return;
  }
  if (!line) {
    line = document.createElement("div");
    line.className = "hall-offline";
    line.setAttribute("role", "status");
    box.insertBefore(line, box.querySelector(":scope > .tools-scroll"));
  }
  line.innerHTML = esc(msg) + " · 显示上次的工具列表,已安装的工具可以直接启动" +
    '<button type="button" class="btn-gold load-retry">重新连接</button>';
  line.querySelector(".load-retry").addEventListener("click", () => renderTools(box));
}
const envCards = (packs) => packs.map((p) => ({ id: "env:" + ENV_PACKS.indexOf(p), sig: "", html: () => envCardHtml(p) }));
const engCards = (engs) => engs.map((p) => ({ id: "eng:" + ENGINES.indexOf(p), sig: "", html: () => engCardHtml(p) }));

function hallHeadHtml(raw, kw, cat, tools) {
  return (
    '<div class="hall-head">' +
      viewTitleRow("No.1", "工具大厅", "点击启动: 自动检测 → 下载 → 登录 → 运行") +
      '<div class="tool-search">' +
        '<input type="text" id="tool-search-input" placeholder="搜索工具名 / 功能" autocomplete="off" value="' + esc(raw) + '">' +
        '<span id="ts-clear" class="ts-clear' + (kw ? "" : " hidden") + '" title="清空搜索" aria-label="清空搜索">✕</span>' +
      "</div>" +
    "</div>" +
    '<div class="cat-tabs">' +
      '<button type="button" class="kq-tab" title="开区合区助手使用教程">✦ 开区助手</button>' +
      TOOL_CATS.map((c) =>
        '<button type="button" class="cat-tab' + (!kw && c.key === cat ? " active" : "") + '" data-cat="' + c.key + '">' +
          c.name + "<i>" + catCount(c.key, tools) + "</i></button>"
      ).join("") +
    "</div>"
  );
}

// The hall's frame (head, tabs, grid) stays while the box shows the hall; a render
// brings its field, tabs and counts up to date.
function updateHallHead(box, raw, kw, cat, tools) {
  const input = box.querySelector("#tool-search-input");
  if (input && input.value !== raw) input.value = raw;
  const clear = box.querySelector("#ts-clear");
  if (clear) clear.classList.toggle("hidden", !kw);
  box.querySelectorAll(".cat-tab").forEach((tab) => {
    const c = tab.getAttribute("data-cat");
    tab.classList.toggle("active", !kw && c === cat);
    const n = tab.querySelector("i");
    const text = String(catCount(c, tools));
    if (n && n.textContent !== text) n.textContent = text;
  });
}

export async function renderTools(box, live) {
  const seq = ++hallSeq;
  if (live) hallLive = live;
  const r = await apiTools();
  if (seq !== hallSeq || (hallLive && !hallLive())) return;
  box.classList.add("tools-hall");
  // A call that did not reach the server is no empty catalogue: the hall shows the last
  // one it had, offline, or says that it could not load.
  const offline = !r || r.code === -1;
  const data = offline ? lastCatalogue() : r.data && typeof r.data === "object" ? r.data : {};
  if (!data) {
    showLoadFailed(box, (r && r.msg) || "连接服务器失败", () => renderTools(box));
    return;
  }
  const tools = (Array.isArray(data.tools) ? data.tools : []).filter((t) => t && typeof t === "object");
  const quotas = !offline && data.quotas && typeof data.quotas === "object" ? data.quotas : {};
  if (!offline) keepCatalogue(tools);
  refreshPoints().catch(() => {});
  state.toolsCache = tools;

  const cat = state.toolCat || "version";
  const raw = state.toolSearchKey || "";
  const kw = raw.trim().toLowerCase();

  let cards = [];
  let listed = [];
  let empty = "";
  if (!kw && cat === "engine") {
    listed = tools.filter((t) => t.category === "engine");
    cards = engCards(ENGINES.slice(0, 1)).concat(toolCards(listed, quotas, offline), engCards(ENGINES.slice(1)));
  } else if (!kw && cat === "env") {
    cards = envCards(ENV_PACKS);
  } else {
    let envs = [];
    let engs = [];
    if (kw) {
      const hit = new Set(TOOL_CATS.filter((c) => c.name.toLowerCase().includes(kw)).map((c) => c.key));
      listed = tools.filter((t) => toolMatch(t, kw) || hit.has(toolCategory(t)));
      envs = hit.has("env") ? ENV_PACKS : ENV_PACKS.filter((p) => toolMatch(p, kw));
      engs = hit.has("engine") ? ENGINES : ENGINES.filter((p) => toolMatch(p, kw));
    } else {
      listed = tools.filter((t) => toolCategory(t) === cat);
    }
    cards = toolCards(listed, quotas, offline).concat(envCards(envs), engCards(engs));
    if (!cards.length) {
      empty = '<div class="empty">' +
        (kw ? "没有找到与 “" + esc(raw) + "” 相关的工具" : "该分类暂无工具,敬请期待") + "</div>";
    }
  }

  closeToolMenu(false);
  let grid = box.querySelector(":scope > .tools-scroll > .tool-grid");
  const rebuilt = !(grid && box.firstElementChild && box.firstElementChild.classList.contains("hall-head"));
  if (!rebuilt) {
    updateHallHead(box, raw, kw, cat, tools);
  } else {
    box.innerHTML = hallHeadHtml(raw, kw, cat, tools) + '<div class="tools-scroll"><div class="tool-grid"></div></div>';
    grid = box.querySelector(".tool-grid");
    bindGrid(grid);
    bindToolPage(box);
  }
  showOfflineLine(box, offline ? (r && r.msg) || "连接服务器失败" : "");
  forgetGoneTools(tools);
  refocusSearch(box, rebuilt);
  // A batch's decoration starts once its cards are on screen, so they are painted
  // before the shell is asked about each of them; each card is decorated on its own, so
  // a long list's decoration is spread over the frames its batches come in.
  const decorateLater = (batch, els) => {
    const tools = batch.map((c, i) => [c.tool, els[i]]).filter(([t]) => t);
    if (tools.length) setTimeout(() => { if (seq === hallSeq) tools.forEach(([t, el]) => afterToolCards(el, [t])); }, 0);
  };
  if (empty) grid.innerHTML = empty;
  else showCards(grid, cards, seq, decorateLater);
}

function rerenderHall(box) {
  clearTimeout(tsTimer);
  tsTimer = null;
  renderTools(box);
}

export function bindToolPage(box) {
  const kq = box.querySelector(".kq-tab");
  if (kq) kq.addEventListener("click", () => navigate("#/kaiqu"));
  box.querySelectorAll(".cat-tab").forEach((tab) => {
    tab.addEventListener("click", () => {
      state.toolCat = tab.getAttribute("data-cat");
      state.toolSearchKey = "";
      rerenderHall(box);
    });
  });
  const input = box.querySelector("#tool-search-input");
  const clear = box.querySelector("#ts-clear");
  if (!input) return;
  const clearSearch = () => {
    state.toolSearchKey = "";
    rerenderHall(box);
  };
  input.addEventListener("input", () => {
    state.toolSearchKey = input.value;
    tsJustTyped = true;
    if (clear) clear.classList.toggle("hidden", input.value.trim() === "");
    if (tsComposing) return;
    clearTimeout(tsTimer);
    tsTimer = setTimeout(() => rerenderHall(box), SEARCH_DELAY_MS);
  });
  input.addEventListener("compositionstart", () => {
    tsComposing = true;
    clearTimeout(tsTimer);
  });
  input.addEventListener("compositionend", () => {
    tsComposing = false;
    state.toolSearchKey = input.value;
    tsJustTyped = true;
    clearTimeout(tsTimer);
    tsTimer = setTimeout(() => rerenderHall(box), SEARCH_DELAY_MS);
  });
  input.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape" && !ev.isComposing && input.value !== "") {
      ev.preventDefault();
      clearSearch();
    }
  });
  if (clear) makeButton(clear, clearSearch);
}

// After typing the field has the focus, with the caret at the end, so the user can go
// on typing (a render that rebuilt the field gives it back; a new field is composing
// nothing).
function refocusSearch(box, rebuilt) {
  const input = box.querySelector("#tool-search-input");
  if (input && tsJustTyped && (state.toolSearchKey || "") !== "" && document.activeElement !== input) {
    input.focus();
    const end = input.value.length;
    input.setSelectionRange(end, end);
  }
  tsJustTyped = false;
  if (rebuilt) tsComposing = false;
}
