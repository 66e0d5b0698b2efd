// Points: balance and lifetime totals, the daily check-in with its weekly cycle and
// milestone, the day's tasks, the latest ledger entries, and the recharge dialog
// (order, QR code, payment polling). Every figure comes from the backend.

import { apiCheckin, apiPoints, apiRechargeCreate, apiRechargeStatus } from "../api/backend.js";
import { $, TX_TYPE, esc, fmtTime, showLoadFailed, state, toast, viewTitleRow } from "./core.js";
import { openModal } from "./focus.js";
import { navigate, refreshPoints, refreshUserChip, render } from "./router.js";

const RC_RATE = 10; // points per yuan, as the rate badge says
const RC_MIN = 1;
const RC_MAX = 5000;
const RC_FIRST_POLL_MS = 2500;
const RC_NEXT_POLL_MS = 3000;
const RC_MAX_ATTEMPTS = 200; // the polling ends when the count passes this: 201 requests

// A backend figure where absent, zero or empty means the default.
function figure(value, dflt) {
  const n = Number(value);
  return value === null || value === undefined || value === "" || !isFinite(n) || n === 0 ? dflt : n;
}

// A ledger member under its lower-case name, or else its capitalised one. For texts the
// lower-case name wins only when it is non-empty.
function ledgerMember(tx, lower, upper, isText) {
  const v = tx[lower];
  const held = isText ? v !== null && v !== undefined && v !== "" : v !== null && v !== undefined;
  return held ? v : tx[upper];
}

// The cached points and the user chip, refreshed after a check-in or a payment.
export const refreshPointsQuiet = refreshPoints;

// The check-in grid: c day cells of the current cycle and the milestone cell.
function checkinGridHtml(ck) {
  const c = figure(ck.bonus_day, 7);
  const n = Math.max(0, Math.floor(Number(ck.consecutive_days) || 0));
  const checked = ck.checked_today === true;
  const base = figure(ck.base_points, 10);
  const bonus = figure(ck.bonus_points, 50);
  const m = figure(ck.milestone_day, 30);
  const mPoints = figure(ck.milestone_points, 100);
  const d = checked ? n % c || c : n % c;
  let html = '<div class="ck-grid">';
  for (let i = 1; i <= c; i++) {
    const cls = ["ck-day"];
    if (i <= d) cls.push("done");
    if (!checked && i === d + 1) cls.push("today");
    if (i === c) cls.push("bonus");
    html +=
      '<div class="' + cls.join(" ") + '">' +
        '<div class="ck-label">第' + i + "天</div>" +
        '<div class="ck-pts">' + (i === c ? bonus : base) + "分</div>" +
      "</div>";
  }
  const ms = ["ck-day", "ms", "bonus"];
  if (n >= m) ms.push("done");
  if (!checked && n + 1 === m) ms.push("today");
  html +=
    '<div class="' + ms.join(" ") + '">' +
      '<div class="ck-label">第' + m + "天</div>" +
      '<div class="ck-pts">' + mPoints + "分</div>" +
    "</div></div>";
  return html;
}

function checkinTipHtml(ck) {
  const n = Math.max(0, Math.floor(Number(ck.consecutive_days) || 0));
  const t = "<b>" + esc(ck.tomorrow_points) + "</b>";
  return ck.checked_today === true
    ? "今天已签到 ✓ 连签<b>" + n + "</b>天,明日签到可得" + t + "积分"
    : "连签<b>" + n + "</b>天,今日签到可得" + t + "积分";
}

function taskRowHtml(icon, title, sub, points, done, action) {
  return (
    '<div class="task-row' + (done ? " done" : "") + '">' +
      '<span class="task-ico">' + icon + "</span>" +
      '<div class="task-main"><div class="task-title">' + title + '</div><div class="task-sub">' + sub + "</div></div>" +
      '<span class="task-pts">' + points + "</span>" +
      (done ? '<span class="task-done">已完成 ✓</span>' : action) +
    "</div>"
  );
}

function ledgerHtml(list) {
  if (!list.length) return '<div class="empty">暂无流水,先去签到赚积分吧</div>';
  let rows = "";
  list.forEach((raw) => {
    const tx = raw && typeof raw === "object" ? raw : {};
    const type = ledgerMember(tx, "type", "Type", true);
    const points = Number(ledgerMember(tx, "points", "Points", false)) || 0;
    const typeName = Object.prototype.hasOwnProperty.call(TX_TYPE, type) ? TX_TYPE[type] : type;
    rows +=
      "<tr>" +
        '<td><span class="tag gold">' + esc(typeName) + "</span></td>" +
        '<td class="tx-change num-tab" style="color:var(' + (points > 0 ? "--ok" : "--red-hi") + ')">' +
          (points > 0 ? "+" : "") + points + "</td>" +
        '<td class="num-tab">' + esc(ledgerMember(tx, "balance_after", "BalanceAfter", false)) + "</td>" +
        "<td>" + esc(ledgerMember(tx, "remark", "Remark", true)) + "</td>" +
        '<td class="dim">' + esc(fmtTime(ledgerMember(tx, "created_at", "CreatedAt", true))) + "</td>" +
      "</tr>";
  });
  return (
    '<table class="data-list"><thead><tr><th>类型</th><th>变动</th><th>余额</th><th>说明</th><th>时间</th></tr></thead>' +
    "<tbody>" + rows + "</tbody></table>"
  );
}

export async function renderPoints(box, live) {
  const isLive = typeof live === "function" ? live : () => true;
  const r = await apiPoints();
  if (!isLive()) return;
  if (!r || r.code !== 0 || !r.data) {
    showLoadFailed(box, (r && r.msg) || "加载失败", () => renderPoints(box, live));
    return;
  }
  const p = r.data;
  state.pointsCache = p;
  refreshUserChip();

  const ck = p.checkin && typeof p.checkin === "object" ? p.checkin : {};
  const tasks = p.tasks && typeof p.tasks === "object" ? p.tasks : {};
  const checked = ck.checked_today === true;
  const T = figure(tasks.tool_use_times, 3);
  const C = Math.max(0, Number(tasks.tool_use_count) || 0);
  const P = figure(tasks.tool_use_points, 5);
  const list = Array.isArray(p.transactions) ? p.transactions : [];

  box.innerHTML =
    viewTitleRow("No.2", "积分获取", "签到/做任务/充值,积分到手软") +
    '<div class="panel pt-hero">' +
      '<div class="pt-balance">' +
        '<div class="pt-num num-tab">' + esc(p.balance) + "</div>" +
        '<div class="pt-caption">当前积分余额</div>' +
        '<div class="pt-totals">' +
          '<div><span class="num-tab">' + esc(p.total_earned) + "</span><small>累计获得</small></div>" +
          '<div><span class="num-tab">' + esc(p.total_spent) + "</span><small>累计消费</small></div>" +
        "</div>" +
      "</div>" +
      '<div class="ck-box">' +
        checkinGridHtml(ck) +
        '<div class="ck-tip">' + checkinTipHtml(ck) + "</div>" +
        '<div class="ck-btns">' +
          '<button type="button" id="btn-checkin" class="btn-red"' + (checked ? " disabled" : "") + ">" +
            (checked ? "今日已签到" : "立即签到") + "</button>" +
          '<button type="button" id="btn-recharge" class="btn-recharge">充值积分</button>' +
        "</div>" +
      "</div>" +
    "</div>" +
    '<div class="panel"><div class="panel-title">今日任务</div>' +
      taskRowHtml("✦", "每日签到", "在上方签到格子点击签到", "+" + figure(ck.base_points, 10), checked,
        '<button type="button" class="btn-gold task-go" data-task="checkin">去签到</button>') +
      taskRowHtml("▣", "使用" + T + "次不同工具", "每使用一个新工具 +" + P + "分 · 今日 " + C + "/" + T, "+" + P * T,
        C >= T, '<button type="button" class="btn-gold task-go" data-task="tools">去使用</button>') +
    "</div>" +
    '<div class="panel"><div class="panel-title">积分流水 · 最近 20 条</div>' + ledgerHtml(list) + "</div>";

  $("#btn-checkin").addEventListener("click", doCheckin);
  $("#btn-recharge").addEventListener("click", openRechargeModal);
  box.querySelectorAll(".task-go").forEach((b) => {
    b.addEventListener("click", () => {
      if (b.dataset.task === "checkin") doCheckin();
      else navigate("#/tools");
    });
  });
}

let checkinBusy = false;

export async function doCheckin() {
  if (checkinBusy) return;
  checkinBusy = true;
  let r;
  try {
    r = await apiCheckin();
  } finally {
    checkinBusy = false;
  }
  if (r && r.code === 0) {
    const pts = r.data && r.data.points !== undefined && r.data.points !== null ? r.data.points : "";
    toast("签到成功 +" + pts + " 积分");
    await render();
    await refreshPointsQuiet();
    return;
  }
  toast((r && r.msg) || "签到失败", true);
}

// ---------- recharge dialog ----------

let rcDialog = null;
let rcPollTimer = null;
let rcChain = 0; // the current polling chain; a newer number ends the older chain

export function stopRcPoll() {
  if (rcPollTimer !== null) clearTimeout(rcPollTimer);
  rcPollTimer = null;
  rcChain++;
}

function rcPreview(value) {
  const a = Number(value);
  return value !== "" && isFinite(a) && a > 0 ? Math.round(a * RC_RATE) : 0;
}

export function openRechargeModal() {
  if ($("#rc-modal")) return;
  stopRcPoll();
  rcDialog = openModal({
    id: "rc-modal",
    className: "rc-modal",
    html:
      '<div class="rc-modal-box">' +
        '<div class="rc-head"><span class="rc-title">充值积分</span><span class="rc-head-end"><span class="rc-rate">1 元 = 10 积分</span>' +
          '<button type="button" class="rc-x" title="关闭" aria-label="关闭">×</button></span></div>' +
        '<div id="rc-step-form">' +
          '<label class="rc-label" for="rc-amount">充值金额(元)</label>' +
          '<input id="rc-amount" type="number" min="1" max="5000" step="1" placeholder="请输入金额" autocomplete="off">' +
          '<div class="rc-quick">' +
            [10, 50, 100, 500].map((v) => '<button type="button" data-amount="' + v + '">' + v + "元</button>").join("") +
          "</div>" +
          '<div class="rc-label">支付方式</div>' +
          '<div class="rc-channels">' +
            '<button type="button" id="rc-wechat" class="rc-channel on" data-channel="wechat">' +
              '<span class="rc-badge" style="background:#07c160">微信</span>微信支付</button>' +
            '<button type="button" id="rc-alipay" class="rc-channel" data-channel="alipay">' +
              '<span class="rc-badge" style="background:#1677ff">支付宝</span>支付宝</button>' +
          "</div>" +
          '<div class="rc-preview">可到账 <b id="rc-pts">0</b> 积分</div>' +
          '<div class="rc-btns">' +
            '<button type="button" id="rc-cancel" class="btn-ghost">取消</button>' +
            '<button type="button" id="rc-go" class="btn-red">生成二维码支付</button>' +
          "</div>" +
        "</div>" +
        '<div id="rc-step-qr" class="hidden">' +
          '<div class="rc-qr-head">请使用<span id="rc-qr-channel"></span>扫码支付</div>' +
          '<div class="rc-qr-amounts">' +
            '<div>支付金额 <b id="rc-qr-amount"></b></div>' +
            '<div>到账积分 <b id="rc-qr-pts"></b></div>' +
          "</div>" +
          '<div id="rc-qrbox" class="rc-qrbox"></div>' +
          '<div id="rc-tip" class="rc-tip"></div>' +
          '<div class="rc-btns">' +
            '<button type="button" id="rc-back" class="btn-ghost">重新下单</button>' +
            '<button type="button" id="rc-close2" class="btn-red hidden">完成</button>' +
          "</div>" +
        "</div>" +
      "</div>",
    title: ".rc-title",
    initialFocus: "#rc-amount",
    onCancel: closeRechargeModal,
  });
  const dlg = rcDialog.el;

  const q = (sel) => dlg.querySelector(sel);
  const amount = q("#rc-amount");
  let channel = "wechat";
  const preview = () => {
    q("#rc-pts").textContent = String(rcPreview(amount.value));
  };
  amount.addEventListener("input", preview);
  dlg.querySelectorAll(".rc-quick button").forEach((b) => {
    b.addEventListener("click", () => {
      amount.value = b.dataset.amount;
      preview();
    });
  });
  dlg.querySelectorAll(".rc-channel").forEach((b) => {
    b.addEventListener("click", () => {
      channel = b.dataset.channel;
      dlg.querySelectorAll(".rc-channel").forEach((x) => x.classList.toggle("on", x === b));
    });
  });
  q("#rc-cancel").addEventListener("click", closeRechargeModal);
  q("#rc-close2").addEventListener("click", closeRechargeModal);
  q(".rc-x").addEventListener("click", closeRechargeModal);
  q("#rc-back").addEventListener("click", () => {
    stopRcPoll();
    q("#rc-step-qr").classList.add("hidden");
    q("#rc-step-form").classList.remove("hidden");
    q("#rc-qrbox").innerHTML = "";
  });

  const go = q("#rc-go");
  go.addEventListener("click", async () => {
    if (go.disabled) return;
    const text = String(amount.value).trim();
    const yuan = Number(text);
    if (text === "" || !isFinite(yuan) || yuan < RC_MIN || yuan > RC_MAX) {
      toast("请输入 1 ~ 5000 元之间的金额", true);
      return;
    }
    go.disabled = true;
    go.textContent = "下单中…";
    let r;
    try {
      r = await apiRechargeCreate(yuan, channel);
    } finally {
      go.disabled = false;
      go.textContent = "生成二维码支付";
    }
    if (!r || r.code !== 0 || !r.data) {
      toast((r && r.msg) || "下单失败,请稍后再试", true);
      return;
    }
    if (dlg.isConnected) showRcQR(dlg, r.data);
  });

  setTimeout(() => {
    if (amount.isConnected) amount.focus();
  }, 50);
}

export function showRcQR(dlg, order) {
  const q = (sel) => dlg.querySelector(sel);
  q("#rc-step-form").classList.add("hidden");
  q("#rc-step-qr").classList.remove("hidden");
  q("#rc-qr-channel").textContent = order.channel === "wechat" ? "微信" : "支付宝";
  q("#rc-qr-amount").textContent = "¥" + ((Number(order.amount_fen) || 0) / 100).toFixed(2);
  q("#rc-qr-pts").textContent = "+" + order.points;
  const tip = q("#rc-tip");
  tip.className = "rc-tip";
  tip.textContent = "等待支付完成…";
  q("#rc-close2").classList.add("hidden");

  const qrbox = q("#rc-qrbox");
  qrbox.innerHTML = "";
  try {
    new QRCode(qrbox, {
      text: String(order.qr_url),
      width: 220,
      height: 220,
      colorDark: "#111111",
      colorLight: "#ffffff",
      correctLevel: QRCode.CorrectLevel.M,
    });
  } catch (e) {
    qrbox.textContent = "二维码生成失败,请重新下单";
  }

  stopRcPoll();
  const chain = rcChain;
  let attempts = 0;
  const tick = async () => {
    rcPollTimer = null;
    if (!dlg.isConnected || chain !== rcChain) return;
    const r = await apiRechargeStatus(order.order_no);
    if (r && r.code === 0 && r.data && r.data.paid === true) {
      tip.className = "rc-tip rc-tip-ok";
      tip.textContent = "支付成功!积分已到账";
      q("#rc-close2").classList.remove("hidden");
      toast("充值成功 +" + order.points + " 积分已到账");
      await refreshPointsQuiet();
      try {
        await render();
      } catch (e) {
        /* the points are in; a failed redraw changes nothing */
      }
      return;
    }
    attempts++;
    if (attempts > RC_MAX_ATTEMPTS) {
      if (chain === rcChain) tip.textContent = "轮询超时,支付完成后积分仍会自动到账,可关闭本窗口";
      return;
    }
    if (chain !== rcChain || !dlg.isConnected) return;
    rcPollTimer = setTimeout(tick, RC_NEXT_POLL_MS);
  };
  rcPollTimer = setTimeout(tick, RC_FIRST_POLL_MS);
}

export function closeRechargeModal() {
  stopRcPoll();
  const dialog = rcDialog;
  rcDialog = null;
  if (dialog) dialog.close();
}
