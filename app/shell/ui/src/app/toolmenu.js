// A tool card's menu: the "⋯" button on the card, a right-click or the context-menu key
// on the card open it. During a download it offers the cancel; for an installed tool it
// shows the tool in the file manager, repairs it (the shell checks its files against
// the list the install wrote, and the tool is downloaded again when any is missing or
// differs) and uninstalls it. Keyboard: arrows, Home and End move, Enter or Space
// chooses, Escape closes and gives the focus back to the "⋯" button.

import { esc, showConfirm, toast } from "./core.js";
import { refusalReply, toolDlCancel, toolReveal, toolUninstall, toolVerify } from "./shell.js";
import { moreButton, showMoreButton, toolButton } from "./toolcard.js";
import { openToolDownload } from "./toolflow.js";
import { cachedTool, isBrowserDl } from "./toolmodel.js";

let openMenu = null; // { el, anchor, toolKey, cleanup }

function target(t, extra) {
  return Object.assign({
    tool_key: String(t.tool_key),
    install_dir: t.install_dir == null ? "" : String(t.install_dir),
    exe_path: t.exe_path == null ? "" : String(t.exe_path),
  }, extra || {});
}

// What the menu holds for the card's state: the cancel while the button downloads, the
// three actions once the tool is installed, nothing otherwise.
function menuItems(toolKey) {
  const btn = toolButton(toolKey);
  if (btn.classList.contains("downloading")) return [{ act: "cancel", label: "取消下载" }];
  if (!btn.classList.contains("ready")) return [];
  const items = [{ act: "reveal", label: "打开所在文件夹" }];
  if (!isBrowserDl(toolKey)) items.push({ act: "repair", label: "修复" });
  items.push({ act: "uninstall", label: "卸载", danger: true });
  return items;
}

export function closeToolMenu(refocus) {
  if (!openMenu) return;
  const m = openMenu;
  openMenu = null;
  m.cleanup();
  m.el.remove();
  m.anchor.setAttribute("aria-expanded", "false");
  if (refocus && document.contains(m.anchor)) m.anchor.focus();
}

// The menu sits against the "⋯" button, its right edge on the button's right edge, so
// it spreads to the left, away from the card's own button; above the button when there
// is room, below it otherwise.
function place(el, anchor) {
  const r = anchor.getBoundingClientRect();
  const h = el.offsetHeight;
  const w = el.offsetWidth;
  const top = r.top - h - 6 >= 4 ? r.top - h - 6 : Math.min(r.bottom + 6, window.innerHeight - h - 4);
  el.style.top = Math.max(4, top) + "px";
  el.style.left = Math.max(4, r.right - w) + "px";
}

export function openToolMenu(toolKey, focusFirst) {
  const anchor = moreButton(toolKey);
  closeToolMenu(false);
  if (!anchor) return false;
  const items = menuItems(toolKey);
  if (!items.length) return false;
  const el = document.createElement("div");
  el.className = "tool-menu";
  el.setAttribute("role", "menu");
  el.setAttribute("data-key", toolKey);
  el.innerHTML = items.map((it) =>
    '<button type="button" role="menuitem" tabindex="-1" class="tool-menu-item' + (it.danger ? " danger" : "") +
      '" data-act="' + it.act + '">' + esc(it.label) + "</button>").join("");
  document.body.appendChild(el);
  place(el, anchor);
  anchor.setAttribute("aria-expanded", "true");
  const buttons = Array.from(el.querySelectorAll(".tool-menu-item"));
  const move = (to) => buttons[(to + buttons.length) % buttons.length].focus();
  el.addEventListener("keydown", (ev) => {
    const at = buttons.indexOf(document.activeElement);
    if (ev.key === "ArrowDown") move(at + 1);
    else if (ev.key === "ArrowUp") move(at - 1);
    else if (ev.key === "Home") move(0);
    else if (ev.key === "End") move(buttons.length - 1);
    else if (ev.key === "Escape") closeToolMenu(true);
    else if (ev.key === "Tab") {
      closeToolMenu(true);
      return; // the focus goes on from the "⋯" button
    } else return;
    ev.preventDefault();
    ev.stopPropagation();
  });
  el.addEventListener("click", (ev) => {
    const b = ev.target.closest(".tool-menu-item");
    if (!b) return;
    closeToolMenu(true);
    runAction(toolKey, b.getAttribute("data-act"));
  });
  // A press anywhere else closes it, and so does a scroll of the cards or a resize that
  // moves its "⋯" button. Scroll events arrive a frame after the scroll itself, so what
  // counts is whether a box around the button has scrolled, or the window changed size,
  // since the menu opened: the late event of a scroll that brought the button into view
  // just before the press leaves the menu open. The button's own position is no measure:
  // the card lifts a little while the pointer is on it.
  const outside = (ev) => {
    if (!el.contains(ev.target) && ev.target !== anchor) closeToolMenu(false);
  };
  const boxes = [];
  for (let n = anchor.parentElement; n; n = n.parentElement) boxes.push(n);
  const offsets = () => boxes.map((n) => n.scrollTop + "," + n.scrollLeft).join(" ") + " " + innerWidth + "x" + innerHeight;
  const openedAt = offsets();
  const away = () => {
    if (offsets() !== openedAt) closeToolMenu(false);
  };
  document.addEventListener("mousedown", outside, true);
  window.addEventListener("resize", away);
  document.addEventListener("scroll", away, true);
  openMenu = {
    el, anchor, toolKey,
    cleanup: () => {
      document.removeEventListener("mousedown", outside, true);
      window.removeEventListener("resize", away);
      document.removeEventListener("scroll", away, true);
    },
  };
  if (focusFirst) buttons[0].focus();
  return true;
}

// Wires the "⋯" buttons and the context menus of every tool card in `grid`, once, on
// the grid itself: the cards come and go below it.
export function bindCardMenus(grid) {
  const within = (ev, sel) => {
    const el = ev.target instanceof Element ? ev.target.closest(sel) : null;
    return el && grid.contains(el) ? el : null;
  };
  const keyOf = (more) => {
    const card = more.closest(".tool-card[data-key]");
    return card ? card.getAttribute("data-key") : null;
  };
  grid.addEventListener("click", (ev) => {
    const more = within(ev, ".tool-more");
    const key = more ? keyOf(more) : null;
    if (key === null) return;
    ev.stopPropagation();
    if (openMenu && openMenu.toolKey === key) closeToolMenu(false);
    // A click from the keyboard (Enter, Space) has no pointer position.
    else openToolMenu(key, ev.detail === 0);
  });
  grid.addEventListener("keydown", (ev) => {
    if (ev.key !== "ArrowDown" && ev.key !== "ArrowUp") return;
    const more = within(ev, ".tool-more");
    const key = more ? keyOf(more) : null;
    if (key === null) return;
    ev.preventDefault();
    openToolMenu(key, true);
  });
  grid.addEventListener("contextmenu", (ev) => {
    const card = within(ev, ".tool-card[data-key]");
    if (!card || !card.querySelector(".tool-more")) return;
    const key = card.getAttribute("data-key");
    if (!menuItems(key).length) return;
    ev.preventDefault();
    // The context-menu key (no pointer position) puts the focus into the menu.
    openToolMenu(key, ev.button !== 2 || (ev.clientX === 0 && ev.clientY === 0));
  });
}

async function runAction(toolKey, act) {
  const t = cachedTool(toolKey);
  if (!t) return;
  try {
    if (act === "cancel") await cancelDownload(toolKey);
    else if (act === "reveal") await revealTool(t);
    else if (act === "repair") await repairTool(t);
    else if (act === "uninstall") await uninstallTool(t);
  } catch (e) {
    toast("操作失败,请稍后重试", true);
  }
}

async function cancelDownload(toolKey) {
  const r = await toolDlCancel(toolKey).catch(refusalReply);
  // The download's own poll says "已取消下载" once the transfer has stopped.
  if (!r || r.ok !== true) toast((r && r.msg) || "取消失败", true);
}

async function revealTool(t) {
  const r = await toolReveal(target(t)).catch(refusalReply);
  if (!r || r.ok !== true) toast((r && r.msg) || "打开文件夹失败", true);
}

async function repairTool(t) {
  const r = await toolVerify(target(t)).catch(refusalReply);
  if (!r || r.ok !== true) {
    toast((r && r.msg) || "检查工具文件失败", true);
    return;
  }
  if (r.needed !== true) {
    toast("无需修复");
    return;
  }
  toast(r.listed === true ? "发现 " + r.count + " 个文件缺失或损坏,正在重新下载..." : "正在重新下载修复...");
  await openToolDownload(String(t.tool_key), t, true, "修复完成");
}

function uninstalledText(name, r) {
  const left = Number(r.left_count) || 0;
  if (r.listed !== true) {
    return "已卸载「" + name + "」:没有文件清单,只删除了主程序" + (left ? ",文件夹中还有 " + left + " 个文件" : "");
  }
  return "已卸载「" + name + "」" + (left ? ",保留了 " + left + " 个不属于它的文件" : "");
}

async function uninstallTool(t) {
  const key = String(t.tool_key);
  const name = t.name ? String(t.name) : key;
  const dir = t.install_dir == null ? "" : String(t.install_dir);
  const sure = await showConfirm({
    title: "卸载工具",
    html: "确定卸载「<b>" + esc(name) + "</b>」?<br>将删除 <b>" + esc(dir) + "</b> 中该工具的文件",
    hint: "该文件夹中您自己的文件会保留",
    okText: "卸载",
    cancelText: "取消",
    okEnds: true,
  });
  if (sure !== "ok") return;
  let r = await toolUninstall(target(t)).catch(refusalReply);
  if (r && r.running === true && r.msg === "工具正在运行") {
    const answer = await showConfirm({
      title: "工具正在运行",
      html: "<b>" + esc(name) + "</b> 正在运行<br>需要先关闭才能卸载",
      okText: "关闭并卸载",
      cancelText: "暂不卸载",
      okEnds: true,
    });
    if (answer !== "ok") return;
    r = await toolUninstall(target(t, { close: true })).catch(refusalReply);
  }
  if (!r || r.ok !== true) {
    toast((r && r.msg) || "卸载失败", true);
    return;
  }
  const btn = toolButton(key);
  btn.textContent = isBrowserDl(key) ? "浏览器下载" : "立即下载";
  btn.classList.remove("ready");
  showMoreButton(key, false);
  toast(uninstalledText(name, r));
}
