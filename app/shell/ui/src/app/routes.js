// The route table, the page's index: every route by name with its gating and its view.

import { renderDown } from "./downloads.js";
import { renderFbAdmin, renderFeedback } from "./feedback.js";
import { renderTools } from "./hall.js";
import { renderKaiqu } from "./kaiqu.js";
import { renderPoints } from "./points.js";
import { renderRedeem } from "./redeem.js";
import { renderReferral } from "./referral.js";
import { focusLoginField } from "./session.js";
import { AI_SITE, ENGINE_SITE, FORUM2_URL } from "./settings.js";

// Routes by name: session (needs a stored token), admin (administrators only), embed
// (an outside page filling the view area) and view (the function that draws the route
// into the view container; the login route's view is the login page itself).
export const ROUTES = {
  login: { name: "登录", session: false, view: focusLoginField },
  tools: { name: "工具大厅", session: true, view: renderTools },
  ai: { name: "AI问答", session: true, embed: AI_SITE },
  material: { name: "外观合集", session: true, embed: FORUM2_URL + "/material/" },
  changelog: { name: "更新日志", session: true, embed: ENGINE_SITE + "/log/index.html" },
  down: { name: "版本下载", session: true, view: renderDown },
  points: { name: "积分获取", session: true, view: renderPoints },
  redeem: { name: "积分兑换", session: true, view: renderRedeem },
  referral: { name: "推广中心", session: true, view: renderReferral },
  kaiqu: { name: "开区助手", session: true, view: renderKaiqu },
  feedback: { name: "投票得奖", session: true, view: renderFeedback },
  fbadmin: { name: "留言管理", session: true, admin: true, view: renderFbAdmin },
};
