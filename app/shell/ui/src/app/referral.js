// Referral centre: the account's invite code, the share text, the poster and the
// download link, the referral figures and the newest invitees; and the invite guide that
// asks a user without an inviter for a friend's code after each login.

import { apiReferralBind, apiReferralMy, apiUserPrefs, savedUser } from "../api/backend.js";
import { $, copyText, esc, hostOf, showLoadFailed, state, toast, viewTitleRow } from "./core.js";
import { openModal } from "./focus.js";
import { TOOL_SITE } from "./settings.js";
import { posterSave } from "./shell.js";

export const OSTRA_DL_URL = TOOL_SITE + "/down.html";

// The tool site's host name as the poster shows it: every label capitalised.
function posterHost() {
  return hostOf(TOOL_SITE)
    .split(".")
    .map((l) => (l ? l.charAt(0).toUpperCase() + l.slice(1) : l))
    .join(".");
}

function refCode() {
  const d = state.referralData;
  return d && d.code !== null && d.code !== undefined ? String(d.code) : "";
}

function shareText(code) {
  return [
    "【Ostrakit】",
    "开区必备工具箱：地图编辑/传奇地图转Vell/爆率调整/动作编辑全免费!",
    "下载地址: " + OSTRA_DL_URL,
    "福利邀请码: " + code + " (登录填写邀请码,积分奖励拿不停)",
  ].join("\n\n");
}

// First member of the record that holds a value; `dflt` when none does.
function firstHeld(rec, names, dflt) {
  for (const n of names) {
    if (rec[n] !== null && rec[n] !== undefined) return rec[n];
  }
  return dflt;
}

function inviteeRowHtml(raw) {
  const v = raw && typeof raw === "object" ? raw : {};
  const signed = firstHeld(v, ["is_signed", "IsSigned"], false) === true;
  const rewarded = firstHeld(v, ["rewarded", "Rewarded"], false) === true;
  return (
    "<tr>" +
      "<td>" + esc(v.username) + "</td>" +
      "<td>" + (signed ? '<span class="tag ok">已签约</span>' : '<span class="tag">未签约</span>') + "</td>" +
      '<td class="num-tab">' + esc(firstHeld(v, ["zone_count", "ZoneCnt", "ZoneCount"], 0)) + "</td>" +
      "<td>" + (rewarded ? '<span class="tag gold">已发放</span>' : '<span class="tag">待条件</span>') + "</td>" +
      '<td class="dim">' + esc(v.bound_at) + "</td>" +
    "</tr>"
  );
}

export async function renderReferral(box, live) {
  const isLive = typeof live === "function" ? live : () => true;
  const r = await apiReferralMy();
  if (!isLive()) return;
  if (!r || r.code !== 0 || !r.data || typeof r.data !== "object") {
    showLoadFailed(box, (r && r.msg) || "加载失败", () => renderReferral(box, live));
    return;
  }
  const d = r.data;
  state.referralData = d;
  const invitees = Array.isArray(d.invitees) ? d.invitees : [];
  box.innerHTML =
    viewTitleRow("No.4", "推广中心", "分享给好友,注册/登录时填入邀请码即绑定,双方都有积分奖励") +
    '<div class="panel"><div class="panel-title">一键推广</div>' +
      '<div class="ref-code-box">' +
        '<div class="ref-code num-tab">' + esc(d.code) + "</div>" +
        '<button type="button" class="btn-gold ref-copy-code">复制邀请码</button>' +
        // The guide's note sends users here to bind later; shown while there is no inviter.
        (d.has_inviter === false ? '<button type="button" class="btn-ghost ref-bind">补填邀请码</button>' : "") +
        '<div class="ref-hint">好友注册/登录时在「邀请码」一栏填入即完成绑定</div>' +
      "</div>" +
      '<div class="ref-share">' +
        '<button type="button" class="btn-share ref-share-text">复制推广文案</button>' +
        '<button type="button" class="btn-share ref-poster">保存推广海报</button>' +
        '<button type="button" class="btn-share ref-dl">复制下载链接</button>' +
      "</div>" +
      '<div class="ref-hint">文案/海报已带好邀请码和下载地址,粘贴或发图到 QQ 群即可,好友不用手抄记录</div>' +
      '<div class="ref-stats">' +
        '<div><span class="num-tab">' + esc(d.invitee_count) + "</span><small>已邀请人数</small></div>" +
        '<div><span class="num-tab">' + esc(d.total_points) + "</span><small>累计推广积分</small></div>" +
        '<div><span class="num-tab">' + esc(d.register_reward || 0) + "</span><small>每邀请一人得(积分)</small></div>" +
      "</div>" +
    "</div>" +
    '<div class="panel"><div class="panel-title">我的下线 · 最新 50 人</div>' +
      '<div class="ref-note">被邀请人实名签约且安装平台分区后，您才能获得推广积分奖励</div>' +
      (invitees.length
        ? '<table class="data-list"><thead><tr><th>用户</th><th>签约状态</th><th>分区数量</th><th>奖励</th><th>绑定时间</th></tr></thead>' +
          "<tbody>" + invitees.map(inviteeRowHtml).join("") + "</tbody></table>"
        : '<div class="empty">还没有下线,把邀请码分享出去吧</div>') +
    "</div>";
  const code = d.code === null || d.code === undefined ? "" : String(d.code);
  box.querySelector(".ref-copy-code").addEventListener("click", () => copyRefCode(code));
  box.querySelector(".ref-share-text").addEventListener("click", copyShareText);
  box.querySelector(".ref-poster").addEventListener("click", () => saveRefPoster(code));
  box.querySelector(".ref-dl").addEventListener("click", copyDlLink);
  const bind = box.querySelector(".ref-bind");
  if (bind) bind.addEventListener("click", () => showInviteGuide(true));
}

export function copyRefCode(code) {
  copyText(code, () => toast("邀请码已复制: " + code));
}

export function copyShareText() {
  copyText(shareText(refCode()), () => toast("推广文案已复制,去 QQ/微信粘贴即可"));
}

export function copyDlLink() {
  copyText(OSTRA_DL_URL, () => toast("下载链接已复制"));
}

// ---------- poster ----------

const POSTER_W = 720;
const POSTER_H = 1000;
const PC = {
  red: "#c41e24",
  gold: "#c9a86c",
  bg: "#fdf8f3",
  card: "#fef6ed",
  text: "#333333",
  sub: "#888888",
  rule: "#f0e0d0",
};
const POSTER_FONT = '"Microsoft YaHei", sans-serif';
const POSTER_MONO = "Consolas, monospace";

const POSTER_CARDS = [
  { x: 50, y: 316, name: "地图编辑器", sub: "多格式 · 跨图复制", c1: "#35c99a", c2: "#0e9c6e", glyph: "zigzag" },
  { x: 370, y: 316, name: "传奇地图转Vell", sub: "一键傻瓜式转换", c1: "#ff9a3d", c2: "#e8541e", glyph: "convert" },
  { x: 50, y: 464, name: "爆率调整", sub: "批量 · 智能模拟", c1: "#ffc93d", c2: "#e8a200", glyph: "bars" },
  { x: 370, y: 464, name: "动作编辑器", sub: "动作序列可视化", c1: "#9e7bff", c2: "#6c3ce0", glyph: "play" },
];

function roundedPath(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

function centredText(ctx, text, y, font, color) {
  ctx.font = font;
  ctx.fillStyle = color;
  ctx.textAlign = "center";
  ctx.fillText(text, POSTER_W / 2, y);
  ctx.textAlign = "left";
}

function polygon(ctx, pts) {
  ctx.beginPath();
  ctx.moveTo(pts[0][0], pts[0][1]);
  for (let i = 1; i < pts.length; i++) ctx.lineTo(pts[i][0], pts[i][1]);
  ctx.closePath();
  ctx.fill();
}

// The white glyph of a feature card, around the circle's centre (0, 0).
function drawGlyph(ctx, kind) {
  ctx.strokeStyle = "#ffffff";
  ctx.fillStyle = "#ffffff";
  ctx.lineWidth = 2.5;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  if (kind === "zigzag") {
    ctx.beginPath();
    ctx.moveTo(-14, 10);
    ctx.lineTo(-5, -4);
    ctx.lineTo(4, 4);
    ctx.lineTo(14, -10);
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(14, -10, 3.5, 0, Math.PI * 2);
    ctx.fill();
  } else if (kind === "convert") {
    ctx.beginPath();
    ctx.arc(0, 0, 11, -0.6, 4.4);
    ctx.stroke();
    polygon(ctx, [[7, -11], [13, -5], [4, -3]]);
  } else if (kind === "bars") {
    ctx.fillRect(-13, -2, 6, 13);
    ctx.fillRect(-3, -9, 6, 20);
    ctx.fillRect(6, -14, 6, 25);
  } else {
    polygon(ctx, [[-6, -10], [11, 0], [-6, 10]]);
  }
}

function drawFeatureCard(ctx, c) {
  const w = 300;
  const h = 128;
  roundedPath(ctx, c.x, c.y, w, h, 12);
  ctx.fillStyle = PC.card;
  ctx.fill();
  roundedPath(ctx, c.x + 0.5, c.y + 0.5, w - 1, h - 1, 12);
  ctx.strokeStyle = PC.rule;
  ctx.lineWidth = 1;
  ctx.stroke();
  roundedPath(ctx, c.x, c.y + 32, 4, 64, 2);
  ctx.fillStyle = PC.red;
  ctx.fill();

  const cx = c.x + 62;
  const cy = c.y + h / 2;
  const g = ctx.createLinearGradient(cx - 32, cy - 32, cx + 32, cy + 32);
  g.addColorStop(0, c.c1);
  g.addColorStop(1, c.c2);
  ctx.beginPath();
  ctx.arc(cx, cy, 32, 0, Math.PI * 2);
  ctx.fillStyle = g;
  ctx.fill();
  ctx.save();
  ctx.translate(cx, cy);
  drawGlyph(ctx, c.glyph);
  ctx.restore();

  ctx.textAlign = "left";
  ctx.font = "bold 21px " + POSTER_FONT;
  ctx.fillStyle = PC.text;
  ctx.fillText(c.name, c.x + 108, cy - 6);
  ctx.font = "14px " + POSTER_FONT;
  ctx.fillStyle = PC.sub;
  ctx.fillText(c.sub, c.x + 108, cy + 22);
}

// Draws the referral poster for `code` and returns the canvas.
function drawRefPoster(code) {
  const canvas = document.createElement("canvas");
  canvas.width = POSTER_W;
  canvas.height = POSTER_H;
  const ctx = canvas.getContext("2d");
  ctx.textBaseline = "alphabetic";

  ctx.fillStyle = PC.bg;
  ctx.fillRect(0, 0, POSTER_W, POSTER_H);
  ctx.fillStyle = PC.red;
  ctx.fillRect(0, 0, POSTER_W, 6);
  ctx.fillRect(0, 994, POSTER_W, 6);

  roundedPath(ctx, 210, 46, 300, 36, 18);
  ctx.strokeStyle = "rgba(196,30,36,.45)";
  ctx.lineWidth = 1;
  ctx.stroke();
  centredText(ctx, "传世开区 · 一站式GM工具集", 70, "15px " + POSTER_FONT, PC.red);

  centredText(ctx, "Ostrakit", 156, "bold 52px " + POSTER_FONT, PC.red);
  centredText(ctx, "O S T R A K I T", 192, "16px " + POSTER_MONO, PC.gold);

  // Subtitle: two pieces measured in the regular font, the pair centred.
  const s1 = "开区 · 改图 · 调优 · ";
  const s2 = "一站搞定";
  ctx.font = "20px " + POSTER_FONT;
  const w1 = ctx.measureText(s1).width;
  const w2 = ctx.measureText(s2).width;
  const sx = POSTER_W / 2 - (w1 + w2) / 2;
  ctx.fillStyle = PC.text;
  ctx.fillText(s1, sx, 232);
  ctx.font = "bold 20px " + POSTER_FONT;
  ctx.fillStyle = PC.red;
  ctx.fillText(s2, sx + w1, 232);

  // Section heading between two rules.
  const h1 = "核心功能 ";
  const h2 = "CORE FEATURES";
  ctx.font = "bold 18px " + POSTER_FONT;
  const a = ctx.measureText(h1).width;
  ctx.font = "15px " + POSTER_MONO;
  const b = ctx.measureText(h2).width;
  const gx = POSTER_W / 2 - (110 + 16 + a + b + 16 + 110) / 2;
  ctx.fillStyle = PC.rule;
  ctx.fillRect(gx, 280, 110, 1);
  ctx.fillRect(gx + 110 + 16 + a + b + 16, 280, 110, 1);
  ctx.font = "bold 18px " + POSTER_FONT;
  ctx.fillStyle = PC.text;
  ctx.fillText(h1, gx + 126, 286);
  ctx.font = "15px " + POSTER_MONO;
  ctx.fillStyle = PC.gold;
  ctx.fillText(h2, gx + 126 + a, 286);

  POSTER_CARDS.forEach((c) => drawFeatureCard(ctx, c));

  // Invite-code card.
  roundedPath(ctx, 50, 630, 620, 220, 20);
  const vg = ctx.createLinearGradient(0, 630, 0, 850);
  vg.addColorStop(0, "#fef6ee");
  vg.addColorStop(1, "#f9eddd");
  ctx.fillStyle = vg;
  ctx.fill();
  ctx.strokeStyle = "rgba(201,168,108,.7)";
  ctx.lineWidth = 1;
  ctx.stroke();
  roundedPath(ctx, 286, 656, 148, 30, 15);
  ctx.fillStyle = PC.red;
  ctx.fill();
  centredText(ctx, "福 利 邀 请 码", 677, "bold 15px " + POSTER_FONT, "#ffffff");
  centredText(ctx, code, 782, "bold 82px " + POSTER_MONO, PC.red);
  centredText(ctx, "登录填写邀请码,积分奖励拿不停", 822, "16px " + POSTER_FONT, PC.sub);

  // Download banner.
  roundedPath(ctx, 50, 896, 620, 66, 16);
  const hg = ctx.createLinearGradient(0, 0, POSTER_W, 0);
  hg.addColorStop(0, "#a8181e");
  hg.addColorStop(0.5, "#c41e24");
  hg.addColorStop(1, "#a8181e");
  ctx.fillStyle = hg;
  ctx.fill();
  centredText(ctx, "下载地址: " + posterHost(), 941, "bold 34px " + POSTER_FONT, "#ffd9a0");

  centredText(ctx, "Ostrakit —— 让开区更简单 · 让GM更高效", 982, "15px " + POSTER_FONT, PC.sub);
  return canvas;
}

export async function saveRefPoster(code) {
  toast("正在生成海报...");
  const text = code === null || code === undefined ? "" : String(code);
  try {
    const image = drawRefPoster(text).toDataURL("image/png");
    // A refusal of the local service itself (no shell key) is a failed request, told
    // with the shell's message.
    const j = await posterSave(image, "Ostrakit_邀请码_" + text);
    if (j && j.ok === true) toast("海报已保存,文件夹已打开,拖图发到 QQ/微信即可");
    else toast((j && j.msg) || "海报保存失败", true);
  } catch (e) {
    toast("海报保存失败: " + (e && e.message ? e.message : String(e)), true);
  }
}

// ---------- invite guide ----------

function bindSkipped() {
  try {
    return localStorage.getItem("ref_bind_skip") === "1";
  } catch (e) {
    return false;
  }
}

function markBindSkipped() {
  try {
    localStorage.setItem("ref_bind_skip", "1");
  } catch (e) {
    /* not kept on this machine */
  }
}

export async function checkInviteGuide() {
  if (bindSkipped()) return;
  const r = await apiReferralMy();
  if (!r || r.code !== 0 || !r.data || typeof r.data !== "object") return;
  state.referralData = r.data;
  if (r.data.has_inviter === false) showInviteGuide();
}

let guideDialog = null;

// `asked`: the user opened it from the referral centre, so the marks that keep the
// prompt away do not apply.
export function showInviteGuide(asked) {
  const u = state.user || savedUser();
  const promptOff = u && u.invite_prompt_off && u.invite_prompt_off !== "0";
  if (asked !== true && (bindSkipped() || promptOff)) return;
  if ($("#inviteGuideMask")) return;
  guideDialog = openModal({
    id: "inviteGuideMask",
    className: "guide-mask show",
    html:
      '<div class="guide-card">' +
        '<div class="guide-title">填写好友邀请码,双方都能拿积分</div>' +
        '<div class="guide-tip">如果你是被好友邀请来使用的,粘贴他的邀请码完成绑定,你和好友都有积分奖励</div>' +
        '<input id="guideInviteInput" class="guide-input" type="text" maxlength="16" autocomplete="off" placeholder="粘贴好友的邀请码">' +
        '<div class="guide-btns">' +
          '<button type="button" class="guide-bind">立即绑定</button>' +
          '<button type="button" class="guide-skip">暂不绑定</button>' +
        "</div>" +
        '<div class="guide-note">也可稍后在「推广中心 → 补填邀请码」绑定</div>' +
        '<label class="guide-noask"><input id="guideNoAsk" type="checkbox"><span>下次不再提示(该账号所有设备)</span></label>' +
      "</div>",
    title: ".guide-title",
    initialFocus: "#guideInviteInput",
    onCancel: () => closeInviteGuide(false),
  });
  const mask = guideDialog.el;
  mask.querySelector(".guide-bind").addEventListener("click", doBindInvite);
  mask.querySelector(".guide-skip").addEventListener("click", () => closeInviteGuide(true));
  mask.querySelector("#guideInviteInput").addEventListener("keydown", (ev) => {
    if (ev.key === "Enter") doBindInvite();
  });
}

export function closeInviteGuide(skip) {
  const mask = $("#inviteGuideMask");
  if (!mask) return;
  const noAsk = mask.querySelector("#guideNoAsk").checked;
  const dialog = guideDialog;
  guideDialog = null;
  if (dialog) dialog.close();
  else mask.remove();
  if (skip) markBindSkipped();
  if (noAsk) {
    markBindSkipped();
    apiUserPrefs().catch(() => {});
  }
}

let bindBusy = false;

export async function doBindInvite() {
  const input = $("#guideInviteInput");
  if (!input || bindBusy) return;
  const code = input.value.trim().toUpperCase().replace(/\s+/g, "");
  if (code.length < 6) {
    toast("请输入完整的邀请码", true);
    return;
  }
  bindBusy = true;
  let r;
  try {
    r = await apiReferralBind(code);
  } catch (e) {
    toast("绑定失败: " + (e && e.message ? e.message : String(e)), true);
    return;
  } finally {
    bindBusy = false;
  }
  if (r && r.code === 0) {
    markBindSkipped();
    closeInviteGuide(false);
    toast("绑定成功,感谢使用");
    return;
  }
  toast((r && r.msg) || "绑定失败,请核对邀请码", true);
}
