// The server-opening guide: an illustrated tutorial for the zone-opening assistant,
// loaded from kaiqu.html, with a viewer that shows a screenshot at its own size.

import { openInBrowser, toast } from "./core.js";
import { makeButton, openDialog } from "./focus.js";
import { TOOL_SITE } from "./settings.js";

const KQ_PAGE = TOOL_SITE + "/jiaocheng.html";

export async function renderKaiqu(box, live) {
  let html;
  try {
    const r = await fetch("kaiqu.html", { cache: "no-store" });
    if (!r.ok) throw new Error("kaiqu.html " + r.status);
    html = await r.text();
  } catch (e) {
    html = null;
  }
  if (live && !live()) return;
  if (html === null) {
    box.innerHTML = '<div class="empty">开区助手内容加载失败,请重新进入本页重试</div>';
    return;
  }
  box.innerHTML = html;
  box.querySelectorAll(".kq-wrap .lesson-media img").forEach((img) => {
    makeButton(img, () => showKqLightbox(img.getAttribute("src")));
  });
}

let kqLightbox = null;

export function closeKqLightbox() {
  if (kqLightbox) kqLightbox.close();
  kqLightbox = null;
  const el = document.getElementById("kq-lightbox");
  if (el) el.remove();
}

// The screenshot at its own pixel size over the whole window; a click anywhere or
// Escape closes it.
export function showKqLightbox(src) {
  closeKqLightbox();
  const lb = document.createElement("div");
  lb.className = "kq-lightbox";
  lb.id = "kq-lightbox";
  const img = document.createElement("img");
  img.src = src;
  img.alt = "";
  const tip = document.createElement("div");
  tip.className = "kq-lb-tip";
  tip.textContent = "原始尺寸 · 点击任意处关闭";
  lb.appendChild(img);
  lb.appendChild(tip);
  lb.addEventListener("click", closeKqLightbox);
  kqLightbox = openDialog(lb, { box: lb, label: "原始尺寸", onCancel: closeKqLightbox });
}

// Page-wide, for the guide's download button: the assistant's download page.
export function __kqDownload() {
  openInBrowser(KQ_PAGE);
  toast("已打开官网下载页,请在浏览器中下载");
}
