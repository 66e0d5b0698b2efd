// Version downloads, embedded outside sites and the two page-wide link actions.
//
// Every outside address here is opened by the shell in the user's own browser
// (/app/openurl); unlike openInBrowser, these actions never fall back to a
// window of the page: outside the shell they only report the failure.

import { esc, toast, viewTitleRow } from "./core.js";
import { makeButton } from "./focus.js";
import { FORUM_URL } from "./settings.js";
import { openUrl } from "./shell.js";

// The version-download cards, in this order.
export const DOWN_ITEMS = [
  { no: "01", name: "基础版本", c1: "#6ec8ff", c2: "#2f6bff", url: FORUM_URL + "/forum.php?mod=viewthread&tid=471&extra=page%3D1" },
  { no: "02", name: "免费版本", c1: "#5effc0", c2: "#00b866", url: FORUM_URL + "/forum.php?mod=forumdisplay&fid=50" },
  { no: "03", name: "商业版本", c1: "#ffd25e", c2: "#ff6b3d", url: FORUM_URL + "/forum.php?mod=forumdisplay&fid=67" },
  { no: "04", name: "用户案例", c1: "#ff9de2", c2: "#a86bff", url: FORUM_URL + "/forum.php?mod=forumdisplay&fid=41" },
];

// One outside page filling the view area. The router gives the container the
// class embed-full; the frame is 17 px wider than it, so the page's own
// vertical scroll bar lies outside the clipped area while the wheel still
// scrolls the frame.
// The frame carries the route's name, which screen readers announce for it.
export function renderWebEmbed(box, url, name) {
  box.innerHTML =
    '<iframe src="' + esc(url) + '" title="' + esc(name || "") + '" style="width:calc(100% + 17px);height:100%;border:0;display:block"></iframe>';
}

export function renderDown(box) {
  box.innerHTML =
    viewTitleRow("No.5", "版本下载", "基础/免费/商业版本与用户案例,点击卡片跳转对应版块") +
    '<div class="down-grid">' +
      DOWN_ITEMS.map((d, i) =>
        '<div class="down-card" data-down="' + i + '">' +
          '<div class="down-no" style="background-image:linear-gradient(135deg,' + esc(d.c1) + "," + esc(d.c2) + ')">' + esc(d.no) + "</div>" +
          '<div class="down-info">' +
            '<div class="down-name">' + esc(d.name) + "</div>" +
            '<div class="down-sub">点击进入版块 →</div>' +
          "</div>" +
        "</div>"
      ).join("") +
    "</div>";
  box.querySelectorAll(".down-card").forEach((card) => {
    const d = DOWN_ITEMS[Number(card.getAttribute("data-down"))];
    makeButton(card, () => {
      __openExt(encodeURIComponent(d.url), "已打开" + d.name + "版块页面");
    }, "link");
  });
}

// Asks the shell to open the address; tells the outcome in the toast.
export async function openExternal(encUrl, texts) {
  let reply;
  try {
    reply = await openUrl(decodeURIComponent(encUrl));
  } catch (e) {
    toast(texts.broken, true);
    return;
  }
  if (!reply || reply.ok !== true) {
    toast((reply && reply.msg) || texts.failed, true);
    return;
  }
  toast(texts.opened);
}

// Page-wide, for inline handlers: open any outside address in the browser.
export function __openExt(encUrl, okMsg) {
  return openExternal(encUrl, {
    opened: okMsg || "已打开页面",
    failed: "打开页面失败",
    broken: "打开页面失败,请稍后重试",
  });
}

// Page-wide, for the environment packs' download buttons: a direct download
// link on the download server, handed to the browser.
export function __envDownload(encUrl) {
  return openExternal(encUrl, {
    opened: "已打开浏览器开始下载,完成后请运行安装包",
    failed: "打开下载失败",
    broken: "打开下载失败,请稍后重试",
  });
}
