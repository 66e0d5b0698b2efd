// The tool model under the tool hall and the download flow: where each tool comes from
// (the download source table), the catalogue the hall last showed, the memory of the
// versions the user has acknowledged, and the installed check. It draws nothing.

import { state } from "./core.js";
import { DOWNLOAD_BASE, TOOL_SITE } from "./settings.js";
import { dlconf, shellError, toolCheck } from "./shell.js";

// Where each tool is downloaded from: conf (the update2 of the tool's policy text),
// direct (one fixed link), files (several links, each stored under its own name) or
// url (a web page for the browser).
export const TOOL_DL = {
  ui_editor: { kind: "conf", conf: "ui编辑器" },
  tarrowby_wanneng: { kind: "conf", conf: "万能工具" },
  map_editor: { kind: "conf", conf: "mapmake" },
  vell_engine_cvt: { kind: "conf", conf: "xhtovell" },
  cq2vell: { kind: "conf", conf: "Vell版本转换工具" },
  res_editor: { kind: "conf", conf: "wpf" },
  game_edit: { kind: "conf", conf: "makegame" },
  cq_map: { kind: "conf", conf: "mapMir" },
  vell_map: { kind: "conf", conf: "maptovell" },
  action_editor: { kind: "conf", conf: "动作编辑器" },
  magic_anim: { kind: "conf", conf: "魔法动画编辑器" },
  res_calc: { kind: "conf", conf: "素材计算工具" },
  item_editor: { kind: "conf", conf: "物品描述编辑器" },
  mat_stitch: { kind: "conf", conf: "素材自动拼接" },
  map_simple: { kind: "conf", conf: "地图工具简易" },
  vell_update: { kind: "conf", conf: "vell" },
  vell_manual: { kind: "conf", conf: "Vell说明书" },
  drop_rate: { kind: "direct", url: TOOL_SITE + "/down/爆率调整工具/爆率调整爆率模拟.exe" },
  char_find: { kind: "direct", url: DOWNLOAD_BASE + "/tooltarrowby/字符查找工具.exe" },
  char_replace: { kind: "direct", url: DOWNLOAD_BASE + "/tooltarrowby/字符替换器.exe" },
  batch_rename: { kind: "direct", url: DOWNLOAD_BASE + "/tooltarrowby/批量修改文件名.exe" },
  ftp_transfer: { kind: "files", files: [
    { url: DOWNLOAD_BASE + "/tooltarrowby/FTP/FTPServer.exe", name: "FTPServer.exe" },
    { url: DOWNLOAD_BASE + "/tooltarrowby/FTP/Config.txt", name: "Config.ini" },
  ] },
};

const TOOL_VER_KEY = "ostra_tool_ver2";

export function hasOwn(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

export function toolSource(toolKey) {
  return hasOwn(TOOL_DL, toolKey) ? TOOL_DL[toolKey] : null;
}

// Tools without a download source of their own, or with a web page as their source, are
// fetched by the user's browser rather than by the shell.
export function isBrowserDl(toolKey) {
  const src = toolSource(toolKey);
  return !src || src.kind === "url";
}

// The record of a tool in the catalogue the hall last showed, or null.
export function cachedTool(toolKey) {
  return (state.toolsCache || []).find((t) => t && t.tool_key === toolKey) || null;
}

// ---------- policy texts ----------

// The value of `key` on the first line of a policy text that sets it.
export function policyValue(text, key) {
  const m = new RegExp("^[ \\t]*" + key + "[ \\t]*=[ \\t]*(\\S+)", "m").exec(String(text));
  return m ? m[1] : "";
}

// The value of `key` in the tool's policy text; "" when the shell could not read the
// text (an error status) or the text does not set it. Rejects when the request fails.
export async function readPolicyValue(confName, key) {
  let text;
  try {
    text = await dlconf(confName);
  } catch (e) {
    if (e instanceof shellError && e.kind === "refused") return "";
    throw e;
  }
  return policyValue(text, key);
}

// ---------- tool-version memory ----------

export function loadToolVer() {
  try {
    const m = JSON.parse(localStorage.getItem(TOOL_VER_KEY) || "{}");
    return m && typeof m === "object" && !Array.isArray(m) ? m : {};
  } catch (e) {
    return {};
  }
}

export function saveToolVer(m) {
  try {
    localStorage.setItem(TOOL_VER_KEY, JSON.stringify(m || {}));
  } catch (e) {
    /* storage full or refused: the badge simply comes back */
  }
}

export function toolVerCache() {
  if (!state.toolVerCache) state.toolVerCache = {};
  return state.toolVerCache;
}

// A press on a tool's button: a version read for it and never acknowledged at all
// counts as acknowledged now. True when it was written.
export function acknowledgeFirstSeen(toolKey) {
  const cached = toolVerCache()[toolKey];
  if (!cached) return false;
  const seen = loadToolVer();
  if (hasOwn(seen, toolKey)) return false;
  seen[toolKey] = cached;
  saveToolVer(seen);
  return true;
}

// After a completed download: the tool's current version (the one read last, or else
// its policy text's update1) counts as acknowledged. Failures end it silently.
export async function acknowledgeVersion(toolKey) {
  const cache = toolVerCache();
  let version = cache[toolKey] || "";
  const src = toolSource(toolKey);
  if (!version && src && src.kind === "conf") {
    try {
      version = await readPolicyValue(src.conf, "update1");
    } catch (e) {
      return;
    }
  }
  if (!version) return;
  cache[toolKey] = version;
  const seen = loadToolVer();
  if (seen[toolKey] !== version) {
    seen[toolKey] = version;
    saveToolVer(seen);
  }
}

// ---------- installed check ----------

// True when every file of the tool is in its folder. A failing request rejects.
export async function toolInstalled(t) {
  const src = toolSource(t.tool_key);
  const names = src && src.kind === "files" ? src.files.map((f) => f.name) : [t.exe_path == null ? "" : String(t.exe_path)];
  const dir = t.install_dir == null ? "" : String(t.install_dir);
  for (const name of names) {
    const j = await toolCheck(dir, name);
    if (!j || j.installed !== true) return false;
  }
  return true;
}
