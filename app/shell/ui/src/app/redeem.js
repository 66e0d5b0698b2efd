// Redeem: items bought with points (chiefly extra uses of quota-limited tools, credited
// to the tool hall at once), and the card of the outside shop.

import { apiPoints, apiRedeem, apiRedeemItems } from "../api/backend.js";
import { esc, openInBrowser, state, toast, viewTitleRow } from "./core.js";
import { refreshUserChip, render } from "./router.js";
import { SHOP_URL } from "./settings.js";

export function openShopSite() {
  openInBrowser(SHOP_URL);
}

function redeemCardHtml(item, balance) {
  const it = item && typeof item === "object" ? item : {};
  const per = Number(it.quota_per_unit) || 0;
  const limit = Number(it.daily_limit) || 0;
  return (
    '<div class="redeem-card">' +
      '<div class="redeem-name">' + esc(it.name) + "</div>" +
      '<div class="redeem-price"><span class="redeem-cost num-tab">' + esc(it.cost_points) + "</span>" +
        "积分/" + (per > 1 ? "每" + per + "次" : "次") + "</div>" +
      '<div class="redeem-foot">' +
        '<span class="redeem-limit">' + (limit > 0 ? "每日限兑 " + limit + " 次" : "不限购") + "</span>" +
        '<button type="button" class="btn-gold redeem-go" data-key="' + esc(it.item_key) + '"' +
          (balance < (Number(it.cost_points) || 0) ? " disabled" : "") + ">立即兑换</button>" +
      "</div>" +
    "</div>"
  );
}

export async function renderRedeem(box, live) {
  const isLive = typeof live === "function" ? live : () => true;
  const [ri, rp] = await Promise.all([apiRedeemItems(), apiPoints()]);
  if (!isLive()) return;
  const items = ri && ri.code === 0 && Array.isArray(ri.data) ? ri.data : [];
  const pointsOk = rp && rp.code === 0 && rp.data;
  const balance = pointsOk && rp.data.balance !== undefined && rp.data.balance !== null ? Number(rp.data.balance) || 0 : 0;
  if (pointsOk) state.pointsCache = rp.data;
  refreshUserChip();

  const cards = items.map((it) => redeemCardHtml(it, balance)).join("");
  box.innerHTML =
    viewTitleRow("No.3", "积分兑换", "当前余额 " + esc(balance) + " 积分 · 兑换后次数立即到账工具大厅") +
    '<div class="redeem-grid">' +
      cards +
      '<div class="redeem-card shop-card">' +
        '<div class="redeem-name">GM交易行</div>' +
        '<div class="shop-line">积分可用于交易行购买商品</div>' +
        '<div class="redeem-foot">' +
          '<span class="redeem-limit">不限购</span>' +
          '<button type="button" class="btn-red shop-go">进入交易行</button>' +
        "</div>" +
      "</div>" +
    "</div>";
  box.querySelectorAll(".redeem-go").forEach((b) => {
    b.addEventListener("click", () => doRedeem(b.dataset.key));
  });
  box.querySelector(".shop-go").addEventListener("click", openShopSite);
}

let redeemBusy = false;

export async function doRedeem(itemKey) {
  if (redeemBusy) return;
  redeemBusy = true;
  let r;
  try {
    r = await apiRedeem(itemKey, 1);
  } finally {
    redeemBusy = false;
  }
  if (r && r.code === 0) {
    const gained = r.data && r.data.quota_gained !== undefined && r.data.quota_gained !== null ? r.data.quota_gained : "";
    toast("兑换成功,获得 " + gained + " 次使用额度");
    await render();
    return;
  }
  toast((r && r.msg) || "兑换失败", true);
}
