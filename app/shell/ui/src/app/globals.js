// The page-wide names: the functions and records other pages (the guide's inline
// handler), the tests and diagnostics call on window. Everything else stays inside its
// module. js/api.js defines the backend client's names the same way.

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
import { ROUTES } from "./routes.js";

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
