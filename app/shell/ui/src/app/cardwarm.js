// The first tool card the engine draws costs many times what each card after it costs:
// the fonts at the card's sizes and weights, the rounded clip around its sweep line,
// the button gradients and the icon's picture are all set up at their first use (in
// WebKitGTK drawing on the processor, a third of a second for one card). So one card is
// laid out and painted out of sight before the hall needs it, and removed after.
//
// Out of sight means under the title bar: the card sits in a strip as tall as the bar's
// opaque face, behind it, and moves up through the strip one band at a time, so every
// part of it is painted once and none of it ever shows. It lives in a closed shadow tree
// of its own beside the body, inert and hidden from assistive technology, so nothing on
// the page finds it (no ".tool-card" query, no id) and nothing reaches it. Without the
// title bar (the page outside the shell) there is nothing to hide it under and no card
// is warmed; the icons' pictures are loaded ahead either way.

import { toolCardHtml } from "./hall.js";
import { titlebarSettled } from "./titlebar.js";
import { allIconUrls } from "./toolicons.js";

const BAR_Z = 9999; // the title bar's z-index (style.css)

let warming = null;

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

function barFace() {
  const bar = document.getElementById("titlebar");
  if (!bar || document.body.classList.contains("no-titlebar") || getComputedStyle(bar).display === "none") return 0;
  return bar.clientHeight; // without its bottom line, which need not be opaque
}

// A card with every kind of text a card can hold: name, use count, version, engine
// badge, description over two lines, remaining uses, the New badge and the button.
function warmCardHtml() {
  const html = toolCardHtml({
    tool_key: "vell_map", name: "地图工具", version: "1.0.0", description: "工具说明\n第二行说明", use_count: 12345,
  }, { vell_map: 3 }, false);
  return html.replace('<div class="tool-new hidden"', '<div class="tool-new"').replace(/(<div class="tool-new"[^>]*>)/, '$1<span class="new-badge">New</span>');
}

// The page's rules a card uses (and the ones every element or button takes), as a sheet
// of the card's own: a copy of the whole page's sheet would be styled and kept for one
// card.
const CARD_RULE = /(^|[\s,>+~(])(\*|button\b|\.(tool-|btn-launch|ad-tag|new-badge|num-tab))/;

// The sweep line and the badge stand still, drawn where they start: a running animation
// would give each a layer of its own, which the engine keeps memory for long after the
// card is gone, and what needs warming is their drawing, not their motion.
const STILL = ".tool-card::before { animation: none; transform: none; }\n.new-badge { animation: none; }";

function cardSheet(page) {
  const keep = (rule) => rule instanceof CSSStyleRule && CARD_RULE.test(rule.selectorText);
  const text = Array.from(page.cssRules).filter(keep).map((r) => r.cssText).join("\n");
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(text + "\n" + STILL);
  return sheet;
}

async function warm() {
  const band = barFace();
  const pageSheet = Array.from(document.styleSheets).find((s) => s.ownerNode && s.ownerNode.matches('link[rel="stylesheet"]'));
  if (band < 8 || !pageSheet) return;
  const host = document.createElement("div");
  host.className = "card-warm";
  host.setAttribute("aria-hidden", "true");
  host.inert = true;
  // Beside the body, not in it, so the page's own elements stay as they are; the text
  // takes what the body gives the page's text.
  const body = getComputedStyle(document.body);
  host.style.cssText = "position:fixed;top:0;left:0;width:360px;height:" + band + "px;overflow:hidden;" +
    "pointer-events:none;contain:strict;z-index:" + (BAR_Z - 1);
  ["font-family", "font-size", "line-height", "color"].forEach((p) => host.style.setProperty(p, body.getPropertyValue(p)));
  const root = host.attachShadow({ mode: "closed" });
  root.adoptedStyleSheets = [cardSheet(pageSheet)];
  const strip = document.createElement("div");
  strip.className = "tool-grid";
  strip.style.cssText = "display:block;width:340px";
  strip.innerHTML = warmCardHtml();
  root.append(strip);
  document.documentElement.appendChild(host);
  try {
    const height = strip.getBoundingClientRect().height;
    for (let y = 0; y < height; y += band) {
      strip.style.transform = "translateY(" + -y + "px)";
      // Drawn in the frame after the move; the next frame starts once it is.
      await nextFrame();
      await nextFrame();
    }
  } finally {
    host.remove();
  }
}

// The icons' pictures, loaded and decoded ahead and held for the page's life: each
// picture's first use sets up a document of its own for the drawing (a few
// milliseconds each in Chromium, inside the render that first shows it); held, every
// card after finds it made.
const iconPictures = [];

function loadIcons() {
  return Promise.all(allIconUrls().map((url) => {
    const img = new Image(38, 38);
    img.src = url;
    iconPictures.push(img);
    return img.decode().catch(() => {});
  }));
}

// Warms the engine once per page; later calls get the same promise. Waits for the
// title bar's set-up, which hides the bar outside the shell.
export function warmCards() {
  if (!warming) warming = Promise.all([loadIcons(), titlebarSettled().then(warm)]).catch(() => {});
  return warming;
}
