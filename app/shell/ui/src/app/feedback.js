// Feedback: votes on every tool (good or needs improvement), the ranking by good votes,
// suggestions with a QQ contact, and the administrators' list of suggestions.

import { apiFbAdminList, apiFeedbackMsg, apiFeedbackTools, apiFeedbackVote } from "../api/backend.js";
import { copyText, esc, fmtTime, showLoadFailed, toast, viewTitleRow } from "./core.js";
import { openModal } from "./focus.js";
import { render } from "./router.js";
import { toolIcon } from "./toolicons.js";

const FB_QQ_GROUP = "@OSTRAKIT_FEEDBACK_QQ@";

const FB_CATS = [
  ["version", "版本工具"],
  ["client", "客户端工具"],
  ["other", "其他工具"],
  ["engine", "引擎相关"],
];

const fbView = { tab: "vote", cat: "version" };

// The tool's icon, from the tool hall's icon set.
function fbToolIcon(tool) {
  return toolIcon(tool.tool_key);
}

function fbCounts(votes, key) {
  const v = votes && typeof votes === "object" && votes[key] && typeof votes[key] === "object" ? votes[key] : {};
  return { up: Number(v.up) || 0, down: Number(v.down) || 0 };
}

// Most good votes first, then fewest other votes, then the smaller sort number.
function fbRanked(tools, votes) {
  return tools
    .map((t) => Object.assign({ tool: t }, fbCounts(votes, t.tool_key)))
    .sort((a, b) => b.up - a.up || a.down - b.down || (Number(a.tool.sort) || 0) - (Number(b.tool.sort) || 0));
}

function fbSharePercent(up, down) {
  return up + down > 0 ? Math.round((up * 100) / (up + down)) : 0;
}

function fbVoteCardHtml(t, votes, my) {
  const c = fbCounts(votes, t.tool_key);
  const mine = my && typeof my === "object" ? Number(my[t.tool_key]) || 0 : 0;
  const key = esc(t.tool_key);
  return (
    '<div class="fb-card">' +
      '<div class="fb-card-head">' + fbToolIcon(t) + '<span class="fb-name">' + esc(t.name) + "</span></div>" +
      '<div class="fb-desc">' + esc(t.description).replace(/\r?\n/g, "<br>") + "</div>" +
      '<div class="fb-actions">' +
        '<button type="button" class="fb-vote up' + (mine === 1 ? " on" : "") + '" data-key="' + key + '" data-vote="1">好用 ' + c.up + "</button>" +
        '<button type="button" class="fb-vote down' + (mine === 2 ? " on" : "") + '" data-key="' + key + '" data-vote="2">需改进 ' + c.down + "</button>" +
        '<button type="button" class="fb-msg" data-key="' + key + '" data-name="' + esc(t.name) + '">留言建议</button>' +
      "</div>" +
    "</div>"
  );
}

function fbRankHtml(tools, votes) {
  if (!tools.length) return '<div class="empty">暂无投票,快去「我要投票」投出第一票</div>';
  return fbRanked(tools, votes)
    .map((row, i) => {
      const pct = fbSharePercent(row.up, row.down);
      return (
        '<div class="rank-row">' +
          '<span class="rank-no' + (i < 3 ? " top" : "") + '">' + (i + 1) + "</span>" +
          fbToolIcon(row.tool) +
          '<span class="rank-name" title="' + esc(row.tool.description) + '">' + esc(row.tool.name) + "</span>" +
          '<div class="rank-bar"><i style="width:' + pct + '%"></i></div>' +
          '<span class="rank-counts"><b>' + row.up + "</b> 好评 · " + row.down + " 需改进</span>" +
        "</div>"
      );
    })
    .join("");
}

export async function renderFeedback(box, live) {
  const isLive = typeof live === "function" ? live : () => true;
  const r = await apiFeedbackTools();
  if (!isLive()) return;
  if (!r || r.code !== 0 || !r.data || typeof r.data !== "object") {
    showLoadFailed(box, (r && r.msg) || "加载失败,请稍后重试", () => renderFeedback(box, live));
    return;
  }
  const tools = Array.isArray(r.data.tools) ? r.data.tools.filter((t) => t && typeof t === "object") : [];
  const votes = r.data.votes;
  const my = r.data.my;

  let body;
  if (fbView.tab === "rank") {
    body = '<div class="panel"><div class="panel-title">投票排行 · 按好评票数排序</div>' + fbRankHtml(tools, votes) + "</div>";
  } else {
    const inCat = tools.filter((t) => (t.category || "other") === fbView.cat);
    body =
      '<div class="fb-tabs">' +
        FB_CATS.map(([k, n]) => '<button type="button" class="fb-tab sub' + (k === fbView.cat ? " on" : "") + '" data-cat="' + k + '">' + n + "</button>").join("") +
      "</div>" +
      (inCat.length
        ? '<div class="fb-grid">' + inCat.map((t) => fbVoteCardHtml(t, votes, my)).join("") + "</div>"
        : '<div class="empty">本版块暂无工具</div>');
  }

  box.innerHTML =
    '<div class="fb-banner">' +
      '<span class="fb-slogan">Tarrowby无忧 · 助您前行</span>' +
      '<span class="fb-group">QQ交流群：<b class="fb-qq">' + esc(FB_QQ_GROUP) + "</b>" +
        '<button type="button" class="fb-copy">复制群号</button></span>' +
    "</div>" +
    viewTitleRow("No.6", "投票得奖", "为你常用的工具投上一票,有建议直接留言,反馈直达开发团队") +
    '<div class="fb-tabs">' +
      '<button type="button" class="fb-tab' + (fbView.tab === "vote" ? " on" : "") + '" data-tab="vote">我要投票</button>' +
      '<button type="button" class="fb-tab' + (fbView.tab === "rank" ? " on" : "") + '" data-tab="rank">投票排行</button>' +
    "</div>" +
    body;

  box.querySelector(".fb-copy").addEventListener("click", copyQQGroup);
  box.querySelectorAll(".fb-tab[data-tab]").forEach((b) => b.addEventListener("click", () => fbTab(b.dataset.tab)));
  box.querySelectorAll(".fb-tab[data-cat]").forEach((b) => b.addEventListener("click", () => fbCat(b.dataset.cat)));
  box.querySelectorAll(".fb-vote").forEach((b) =>
    b.addEventListener("click", () => fbVote(b.dataset.key, Number(b.dataset.vote)))
  );
  box.querySelectorAll(".fb-msg").forEach((b) => b.addEventListener("click", () => fbMsgOpen(b.dataset.key, b.dataset.name)));
}

export function fbTab(key) {
  if (key === fbView.tab) return;
  fbView.tab = key;
  render();
}

export function fbCat(key) {
  if (key === fbView.cat) return;
  fbView.cat = key;
  render();
}

export async function fbVote(toolKey, vote) {
  const r = await apiFeedbackVote(toolKey, vote);
  if (r && r.code === 0) {
    toast(vote === 1 ? "已投「好用」,感谢反馈" : "已投「需改进」,我们会努力改进");
    render();
    return;
  }
  toast((r && r.msg) || "投票失败,请稍后再试", true);
}

// ---------- suggestion dialog ----------

const FB_QQ_RE = /^[1-9][0-9]{4,14}$/;

function rememberedQQ() {
  try {
    return localStorage.getItem("ostra_fb_qq") || "";
  } catch (e) {
    return "";
  }
}

let fbDialog = null;

export function fbMsgOpen(toolKey, toolName) {
  closeFbModal();
  fbDialog = openModal({
    id: "fb-modal",
    className: "fb-modal",
    html:
      '<div class="fb-modal-box">' +
        '<div class="fb-modal-title">给「' + esc(toolName) + "」留言建议</div>" +
        '<textarea id="fb-msg-text" maxlength="500" placeholder="说说你的使用感受、想加的功能、遇到的问题..."></textarea>' +
        '<div class="fb-qq-row"><label for="fb-msg-qq">联系QQ</label>' +
          '<input id="fb-msg-qq" type="text" maxlength="15" inputmode="numeric" placeholder="方便我们回复你和发放奖励"></div>' +
        '<div class="fb-modal-reward"><div>建议一经采纳，会获得管理员发放的奖励！</div>' +
          "<div>具体奖励视提交内容决定，包括但不仅限于：积分、素材、版本</div></div>" +
        '<div class="fb-modal-btns">' +
          '<button type="button" class="btn-ghost fb-msg-cancel">取消</button>' +
          '<button type="button" id="fb-msg-submit" class="btn-red">提交留言</button>' +
        "</div>" +
      "</div>",
    title: ".fb-modal-title",
    initialFocus: "#fb-msg-text",
    onCancel: fbMsgClose,
  });
  const dlg = fbDialog.el;
  const text = dlg.querySelector("#fb-msg-text");
  const qq = dlg.querySelector("#fb-msg-qq");
  qq.value = rememberedQQ();
  dlg.querySelector(".fb-msg-cancel").addEventListener("click", fbMsgClose);

  const submit = dlg.querySelector("#fb-msg-submit");
  submit.addEventListener("click", async () => {
    if (submit.disabled) return;
    const content = text.value.trim();
    const number = qq.value.trim();
    if (Array.from(content).length < 5) {
      toast("留言内容至少 5 个字", true);
      text.focus();
      return;
    }
    if (number === "") {
      qq.classList.add("err");
      qq.focus();
      toast("请填写联系QQ号，方便我们回复你和发放奖励", true);
      return;
    }
    if (!FB_QQ_RE.test(number)) {
      qq.classList.add("err");
      qq.focus();
      toast("QQ号格式不正确（5-15位数字）", true);
      return;
    }
    qq.classList.remove("err");
    submit.disabled = true;
    let r;
    try {
      r = await apiFeedbackMsg(toolKey, number, content);
    } catch (e) {
      toast("网络异常,提交失败,请稍后再试", true);
      return;
    } finally {
      submit.disabled = false;
    }
    if (r && r.code === 0) {
      try {
        localStorage.setItem("ostra_fb_qq", number);
      } catch (e) {
        /* not remembered */
      }
      toast("留言成功,感谢你的建议");
      if (dlg.isConnected) closeFbModal();
      return;
    }
    toast((r && r.msg) || "提交失败,请稍后再试", true);
  });
}

export function closeFbModal() {
  const dialog = fbDialog;
  fbDialog = null;
  if (dialog) dialog.close();
}

export const fbMsgClose = closeFbModal;

// Typing in the QQ field clears its error mark at once.
document.addEventListener("input", (ev) => {
  if (ev.target && ev.target.id === "fb-msg-qq") ev.target.classList.remove("err");
});

// ---------- copying the group number ----------

export function copyQQGroup() {
  copyText(FB_QQ_GROUP, () => toast("已复制群号 " + FB_QQ_GROUP));
}

// ---------- the administrators' list ----------

export async function renderFbAdmin(box, live) {
  const isLive = typeof live === "function" ? live : () => true;
  box.innerHTML = '<div class="empty">加载中...</div>';
  const r = await apiFbAdminList();
  if (!isLive()) return;
  if (!r || r.code !== 0 || !r.data) {
    showLoadFailed(box, (r && r.msg) || "加载失败,请稍后重试", () => renderFbAdmin(box, live));
    return;
  }
  const list = Array.isArray(r.data.list) ? r.data.list : [];
  const rows = list
    .map((raw) => {
      const m = raw && typeof raw === "object" ? raw : {};
      return (
        "<tr><td>" + esc(m.username) + "</td><td>" + esc(m.qq) + "</td><td>" + esc(m.tool_name) + "</td>" +
        '<td class="fb-admin-text">' + esc(m.content) + '</td><td class="dim">' + esc(fmtTime(m.created_at)) + "</td></tr>"
      );
    })
    .join("");
  box.innerHTML =
    viewTitleRow("No.7", "留言管理", "用户提交的工具建议留言(最新 " + list.length + " 条)") +
    '<div class="panel">' +
      (list.length
        ? '<table class="data-list fb-admin-table"><thead><tr><th>账号</th><th>QQ</th><th>工具</th><th>留言建议</th><th>时间</th></tr></thead>' +
          "<tbody>" + rows + "</tbody></table>"
        : '<div class="empty">暂无留言</div>') +
    "</div>";
}
