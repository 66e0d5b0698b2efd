// Entry of js/app.js: the route table, the functions other pages and diagnostics call
// by name, and the start-up (bind the controls when the document has loaded, then show
// the route).

import * as core from "./core.js";
import * as downloads from "./downloads.js";
import * as feedback from "./feedback.js";
import * as hall from "./hall.js";
import * as kaiqu from "./kaiqu.js";
import * as notices from "./notices.js";
import * as points from "./points.js";
import * as redeem from "./redeem.js";
import * as referral from "./referral.js";
import * as router from "./router.js";
import * as session from "./session.js";
import * as theme from "./theme.js";
import * as titlebar from "./titlebar.js";
import * as toolflow from "./toolflow.js";
import * as toolicons from "./toolicons.js";
import * as toolmodel from "./toolmodel.js";
import { $, ensureToast, hostOf, openInBrowser } from "./core.js";
import { makeButton } from "./focus.js";
import { navigate, render, startRouter } from "./router.js";
import { doLogin, doLogout, fillSavedCredential, focusLoginField } from "./session.js";
import { AI_SITE, ENGINE_SITE, FORUM2_URL, REGISTER_URL, SHOP_URL } from "./settings.js";
import { initTheme, toggleTheme } from "./theme.js";
import { initTitlebar, initTitlebarVersion } from "./titlebar.js";

// Routes by name: session (needs a stored token), admin (administrators only), embed
// (an outside page filling the view area) and view (the function that draws the route
// into the view container; the login route's view is the login page itself).
const ROUTES = {
  login: { name: "登录", session: false, view: focusLoginField },
  tools: { name: "工具大厅", session: true, view: hall.renderTools },
  ai: { name: "AI问答", session: true, embed: AI_SITE },
  material: { name: "外观合集", session: true, embed: FORUM2_URL + "/material/" },
  changelog: { name: "更新日志", session: true, embed: ENGINE_SITE + "/log/index.html" },
  down: { name: "版本下载", session: true, view: downloads.renderDown },
  points: { name: "积分获取", session: true, view: points.renderPoints },
  redeem: { name: "积分兑换", session: true, view: redeem.renderRedeem },
  referral: { name: "推广中心", session: true, view: referral.renderReferral },
  kaiqu: { name: "开区助手", session: true, view: kaiqu.renderKaiqu },
  feedback: { name: "投票得奖", session: true, view: feedback.renderFeedback },
  fbadmin: { name: "留言管理", session: true, admin: true, view: feedback.renderFbAdmin },
};

// The page-wide names: the functions and records other pages (the guide's inline
// handler), the tests and diagnostics call on window. Everything else stays inside its
// module. js/api.js defines the backend client's names the same way.
function pageGlobals(module, names) {
  for (const name of names.trim().split(/\s+/)) {
    if (!(name in module)) throw new Error("page global missing: " + name);
    window[name] = module[name];
  }
}
window.ROUTES = ROUTES;
pageGlobals(core, "state TX_TYPE $ esc toast fmtTime showConfirm openInBrowser fallbackCopy");
pageGlobals(theme, "applyTheme initTheme toggleTheme");
pageGlobals(router, "currentRoute navigate render refreshUserChip refreshPoints");
pageGlobals(titlebar, "initTitlebar initTitlebarVersion");
pageGlobals(session, "doLogin doLogout saveCredential fillSavedCredential");
pageGlobals(notices, `ensureHeartbeat startHeartbeat stopHeartbeat startPushPoll stopPushPoll beatOnce pollPush
  handlePush showPushNotice closePushNotice openPushLink updateNoticeDot openNoticeCenter closeNoticeCenter`);
pageGlobals(toolicons, "toolIcon");
pageGlobals(toolmodel, "TOOL_DL isBrowserDl toolInstalled loadToolVer saveToolVer toolVerCache");
pageGlobals(hall, `TOOL_CATS ENV_PACKS ENGINES ADAPT ADAPT_LBL toolMatch fmtUseCount animateCount syncToolVerFromConf
  toolCardHtml envCardHtml engCardHtml __engJoin afterToolCards renderTools bindToolPage`);
pageGlobals(toolflow, "launchTool openToolDownload shellDownloadOne markToolVerSeen");
pageGlobals(kaiqu, "renderKaiqu showKqLightbox closeKqLightbox __kqDownload");
pageGlobals(downloads, "DOWN_ITEMS renderWebEmbed renderDown __openExt __envDownload");
pageGlobals(points, "refreshPointsQuiet renderPoints doCheckin stopRcPoll openRechargeModal showRcQR closeRechargeModal");
pageGlobals(redeem, "openShopSite renderRedeem doRedeem");
pageGlobals(feedback, "renderFeedback fbTab fbCat fbVote fbMsgOpen fbMsgClose closeFbModal copyQQGroup renderFbAdmin");
pageGlobals(referral, `OSTRA_DL_URL renderReferral copyRefCode copyShareText copyDlLink saveRefPoster checkInviteGuide
  showInviteGuide closeInviteGuide doBindInvite`);

startRouter(ROUTES);

function shopTooltip() {
  return "打开 GM商城(" + hostOf(SHOP_URL) + ")";
}

function startPage() {
  initTheme();
  ensureToast();

  document.querySelectorAll("[data-route]").forEach((el) => {
    makeButton(el, (ev) => {
      ev.preventDefault();
      navigate(el.getAttribute("data-route"));
    }, "link");
  });
  // Bound to their actions by the title bar set-up inside the shell.
  makeButton($("#nav-shop"));
  makeButton($("#nav-notice"));

  $("#btn-theme").addEventListener("click", toggleTheme);
  $("#btn-login").addEventListener("click", () => {
    doLogin();
  });
  // Enter in either field signs in (not while an input method is composing a word).
  ["#login-username", "#login-password"].forEach((sel) => {
    $(sel).addEventListener("keydown", (ev) => {
      if (ev.key === "Enter" && !ev.isComposing) {
        ev.preventDefault();
        doLogin();
      }
    });
  });
  $("#btn-logout").addEventListener("click", doLogout);
  // The form exists for the browser's password manager; it is never submitted.
  $(".login-form").addEventListener("submit", (ev) => ev.preventDefault());

  const reg = $("#login-register-link");
  reg.removeAttribute("href");
  reg.style.cursor = "pointer";
  makeButton(reg, (ev) => {
    ev.preventDefault();
    openInBrowser(REGISTER_URL);
  }, "link");

  const shop = $("#nav-shop");
  if (shop) shop.title = shopTooltip();

  // The title bar's set-up is not waited for.
  initTitlebar();
  initTitlebarVersion();

  fillSavedCredential();
  render();
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", startPage);
} else {
  startPage();
}
