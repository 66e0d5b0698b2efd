// What a tool card's button does: report the use, then download the tool through the
// shell (file by file, progress on the button) or start it, with a choice when a copy
// already runs and a fresh download when its main file turns out to be damaged.

import { apiToolUse } from "../api/backend.js";
import { esc, openInBrowser, showConfirm, toast } from "./core.js";
import { TOOL_SITE } from "./settings.js";
import { refusalReply, shellPresent, toolDlProgress, toolDownload, toolLaunch } from "./shell.js";
import { removeNewHolder, setDownloadInfo, showMoreBeside, toolButton } from "./toolcard.js";
import { acknowledgeFirstSeen, acknowledgeVersion, cachedTool, readPolicyValue, toolInstalled, toolSource } from "./toolmodel.js";

const TOOL_DOWN_PAGE = TOOL_SITE + "/down.html";
const DL_POLL_MS = 500;
const PREVIEW_MSG = "浏览器预览模式:启动器仅在客户端 exe 中生效";
const LINK_FAILED_MSG = "获取下载链接失败,请稍后重试";

function resetToolButton(btn) {
  btn.disabled = false;
  btn.textContent = btn.dataset.update ? "更新到 v" + btn.dataset.update : "立即下载";
  btn.classList.remove("downloading");
  setDownloadInfo(btn, "");
  showMoreBeside(btn, btn.classList.contains("ready"));
}

// The launch and download routes answer a refusal with the shell's own message, which
// the flow shows like any other reply.
const launchReply = (request) => toolLaunch(request).catch(refusalReply);
const downloadReply = (request) => toolDownload(request).catch(refusalReply);

export async function launchTool(toolKey) {
  const t = cachedTool(toolKey);
  if (!t) return;
  apiToolUse(toolKey).catch(() => {});

  if (acknowledgeFirstSeen(toolKey)) removeNewHolder(toolKey);

  try {
    if (!(await shellPresent())) throw new Error("no shell");
    if (!(await toolInstalled(t))) {
      await openToolDownload(toolKey, t, false);
      return;
    }
    // The card says a newer version is out: the press fetches it.
    if (toolButton(toolKey).dataset.update) {
      await openToolDownload(toolKey, t, true);
      return;
    }
    const name = t.name == null ? "" : String(t.name);
    const request = {
      dir: t.install_dir == null ? "" : String(t.install_dir),
      exe: t.exe_path == null ? "" : String(t.exe_path),
      args_template: t.launch_args == null ? "" : String(t.launch_args),
      name: name,
      action: "",
    };
    let reply = await launchReply(request);
    if (reply && reply.running === true) {
      const btn = toolButton(toolKey);
      btn.disabled = true;
      const answer = await showConfirm({
        title: "工具正在运行",
        html: "检测到 <b>" + esc(name || toolKey) + "</b> 正在运行",
        hintLines: ["「关闭」结束当前程序后重新打开", "「启动」保留当前程序，再开一个"],
        okText: "关闭",
        midText: "启动",
        cancelText: "取消",
        big: "mid",
        okEnds: true,
      });
      btn.disabled = false;
      if (answer !== "ok" && answer !== "mid") {
        toast("已取消启动");
        return;
      }
      reply = await launchReply(Object.assign({}, request, { action: answer === "ok" ? "close" : "new" }));
    }
    if (reply && reply.corrupt === true) {
      toast("工具文件已损坏(可能被杀毒软件误杀),正在自动重新下载修复...", true);
      await openToolDownload(toolKey, t, true);
      return;
    }
    const ok = !!(reply && reply.ok === true);
    toast((reply && reply.msg) || (ok ? "已启动" : "启动失败"), !ok && !(reply && reply.cancelled === true));
  } catch (e) {
    toast(PREVIEW_MSG);
  }
}

// `doneText` replaces the final toast (the repair's). Resolves true once every file is
// in place.
export async function openToolDownload(toolKey, t, isUpdate, doneText) {
  const dir = t.install_dir == null ? "" : String(t.install_dir);
  const exe = t.exe_path == null ? "" : String(t.exe_path);
  const src = toolSource(toolKey);
  if (!src) {
    openInBrowser(TOOL_DOWN_PAGE);
    return false;
  }
  if (src.kind === "url") {
    openInBrowser(src.url);
    toast("已打开下载页,下载后解压到 " + (dir || "tools") + " 目录");
    return false;
  }
  const btn = toolButton(toolKey);
  let jobs;
  if (src.kind === "files") {
    jobs = src.files.map((f) => ({ url: f.url, name: f.name }));
  } else if (src.kind === "direct") {
    jobs = [{ url: src.url, name: exe }];
  } else {
    let link;
    try {
      link = await readPolicyValue(src.conf, "update2");
    } catch (e) {
      resetToolButton(btn);
      toast(LINK_FAILED_MSG, true);
      return false;
    }
    if (!link) {
      toast(LINK_FAILED_MSG, true);
      return false;
    }
    jobs = [{ url: link, name: exe }];
  }
  for (let i = 0; i < jobs.length; i++) {
    if (!(await shellDownloadOne(toolKey, jobs[i], dir, btn, i + 1, jobs.length, isUpdate, t.name))) return false;
  }
  btn.disabled = false;
  btn.textContent = "启动";
  btn.title = "";
  delete btn.dataset.update;
  btn.classList.add("ready");
  btn.classList.remove("downloading", "update");
  setDownloadInfo(btn, "");
  showMoreBeside(btn, true);
  await markToolVerSeen(toolKey);
  toast(doneText || "下载完成,工具已就绪,点击即可启动");
  return true;
}

// Text on the button for one progress reply of a download that is still running.
function dlProgressText(prefix, p) {
  if (p.phase === "proxy") return prefix + "系统代理通道重试中...";
  if (p.phase === "data") {
    if (Number(p.total) > 0) return prefix + "下载中 " + (Number(p.percent) || 0) + "%";
    return prefix + "下载中 " + ((Number(p.written) || 0) / 1048576).toFixed(1) + "MB";
  }
  return prefix + "连接下载服务器...";
}

// What an HTTP status of the download server means to the user.
function statusWords(status) {
  if (status === 404 || status === 410) return "服务器上没有这个文件";
  if (status === 401 || status === 403) return "服务器拒绝了这次下载";
  if (status === 429 || status === 503) return "下载服务器繁忙,请稍后再试";
  if (status >= 500) return "下载服务器出错,请稍后再试";
  return "下载服务器的答复异常";
}

// The toast of a failed download: one "下载失败" however the shell's reason starts, and
// its "下载失败 HTTP n" put in words.
export function downloadFailedText(error, which) {
  const m = /^下载失败 HTTP (\d+)$/.exec(error);
  const reason = m ? statusWords(Number(m[1])) + " (HTTP " + m[1] + ")" : error.replace(/^下载失败[:: ]*/, "");
  return "下载失败" + which + ": " + reason;
}

// A transfer rate as the card shows it: kilobytes below one megabyte a second.
export function fmtSpeed(bytesPerSecond) {
  const b = Number(bytesPerSecond) || 0;
  if (b >= 1048576) return (b / 1048576).toFixed(1) + " MB/s";
  return Math.max(1, Math.round(b / 1024)) + " KB/s";
}

// Seconds left as the card shows them: "45秒", "3分05秒", "1小时02分".
export function fmtTimeLeft(seconds) {
  const s = Math.max(0, Math.round(Number(seconds) || 0));
  const two = (n) => (n < 10 ? "0" : "") + n;
  if (s < 60) return s + "秒";
  if (s < 3600) return Math.floor(s / 60) + "分" + two(s % 60) + "秒";
  return Math.floor(s / 3600) + "小时" + two(Math.floor((s % 3600) / 60)) + "分";
}

// The lines beside the button during the body of a download: the speed the shell
// smoothed, and under it the time left when the size is known.
export function dlInfoText(p) {
  if (p.phase !== "data" || !(Number(p.speed) > 0)) return "";
  const left = Number(p.total) > 0 && Number(p.eta) >= 0 ? "\n剩余 " + fmtTimeLeft(p.eta) : "";
  return fmtSpeed(p.speed) + left;
}

// Downloads one file of a tool through the shell; resolves true once it is in place.
export async function shellDownloadOne(toolKey, job, installDir, btn, idx, total, isUpdate, toolName) {
  const prefix = total > 1 ? "(" + idx + "/" + total + ") " : "";
  const request = {
    tool_key: toolKey,
    url: job.url,
    install_dir: installDir,
    exe_path: job.name,
    is_update: !!isUpdate,
  };
  let reply = await downloadReply(request);
  if (reply && reply.running === true) {
    const answer = await showConfirm({
      title: "工具正在运行",
      html: "<b>" + esc(toolName || "该工具") + "</b> 正在运行<br>需要先关闭才能继续下载更新",
      hint: "关闭后将自动继续下载,完成后可重新打开",
      okText: "关闭并更新",
      cancelText: "暂不更新",
      okEnds: true,
    });
    if (answer !== "ok") {
      resetToolButton(btn);
      return false;
    }
    reply = await downloadReply(Object.assign({}, request, { force: true }));
  }
  if (!reply || reply.ok !== true) {
    resetToolButton(btn);
    toast((reply && reply.msg) || "下载启动失败", true);
    return false;
  }
  btn.disabled = true;
  btn.textContent = prefix + "连接中...";
  btn.classList.add("downloading");
  // The card's menu offers the cancel while the download runs.
  showMoreBeside(btn, true);

  return new Promise((resolve) => {
    let finished = false;
    const finish = (result) => {
      if (finished) return;
      finished = true;
      clearInterval(timer);
      resolve(result);
    };
    const poll = async () => {
      let p;
      try {
        p = await toolDlProgress(toolKey);
      } catch (e) {
        return; // a lost or refused poll is tried again on the next tick
      }
      if (finished || !p || typeof p !== "object") return;
      if (p.cancelled === true) {
        finish(false);
        resetToolButton(btn);
        toast("已取消下载");
      } else if (p.error) {
        finish(false);
        resetToolButton(btn);
        toast(downloadFailedText(String(p.error), total > 1 ? "(文件" + idx + "/" + total + ")" : ""), true);
      } else if (p.downloading === true) {
        btn.textContent = dlProgressText(prefix, p);
        setDownloadInfo(btn, dlInfoText(p));
      } else if (p.done === true) {
        finish(true);
      }
    };
    const timer = setInterval(poll, DL_POLL_MS);
  });
}

// After a completed download: the current version counts as acknowledged and the card's
// New badge goes.
export async function markToolVerSeen(toolKey) {
  removeNewHolder(toolKey);
  await acknowledgeVersion(toolKey);
}
