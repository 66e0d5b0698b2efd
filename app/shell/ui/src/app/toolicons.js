// Tool icons: one vector drawing per tool key on a 40 x 40 canvas.
//
// Most icons paint their strokes and fills with one diagonal gradient (top-left colour
// to bottom-right colour).

// [top-left colour, bottom-right colour, drawing]; "G" in a drawing stands for the
// icon's gradient. Strokes default to the gradient, 2.6 px wide, with round ends.
const TOOL_ICONS = {
  tarrowby_wanneng: ["#ffd76e", "#ff7a45",
    '<path d="M23 3 L9 23 H19 L16 37 L31 15 H21 L25 3 Z" fill="G" stroke="none"/>'],
  game_edit: ["#5be7ff", "#3b7bff",
    '<path d="M11 13 H29 C34 13 37 18 37 24 C37 30 34 32 31 32 C28 32 27 28 24 28 H16 C13 28 12 32 9 32 C6 32 3 30 3 24 C3 18 6 13 11 13 Z"/>' +
    '<path d="M9 20 V26 M6 23 H12"/><circle cx="27" cy="21" r="1.8" fill="G"/><circle cx="31" cy="25" r="1.8" fill="G"/>'],
  vell_engine_cvt: ["#c98bff", "#6f5bff",
    '<path d="M8 18 A12 12 0 0 1 30 12"/><path d="M30 5 V12 H23"/>' +
    '<path d="M32 22 A12 12 0 0 1 10 28"/><path d="M10 35 V28 H17"/>'],
  drop_rate: ["#ffb356", "#ff5c5c",
    '<rect x="6" y="6" width="28" height="28" rx="6"/>' +
    '<circle cx="13" cy="13" r="2.4" fill="G" stroke="none"/><circle cx="20" cy="20" r="2.4" fill="G" stroke="none"/>' +
    '<circle cx="27" cy="27" r="2.4" fill="G" stroke="none"/>'],
  map_editor: ["#5effc0", "#00c2a8",
    '<path d="M4 9 L14 5 L26 9 L36 5 V31 L26 35 L14 31 L4 35 Z"/><path d="M14 5 V31 M26 9 V35"/>' +
    '<circle cx="20" cy="18" r="4.5" stroke-width="2.2"/>'],
  map_simple: ["#ffd76e", "#ff9a3c",
    '<path d="M4 9 L14 5 L26 9 L36 5 V31 L26 35 L14 31 L4 35 Z"/>' +
    '<path d="M22 11 L15 21 H20 L18 29 L25 18 H20 Z" fill="G" stroke="none"/>'],
  res_editor: ["#ff9de2", "#a86bff",
    '<path d="M20 5 L36 13 L20 21 L4 13 Z" fill="G" fill-opacity=".35"/><path d="M4 20 L20 28 L36 20"/><path d="M4 27 L20 35 L36 27"/>'],
  cq_map: ["#6ec8ff", "#2f6bff",
    '<circle cx="20" cy="20" r="15"/><path d="M26 14 L22 22 L14 26 L18 18 Z" fill="G" stroke-width="1.6"/>' +
    '<path d="M20 5 V8 M20 32 V35 M5 20 H8 M32 20 H35" stroke-width="2"/>'],
  vell_map: ["#ffd25e", "#ff6b3d",
    '<rect x="4" y="4" width="13" height="13" rx="3"/><rect x="23" y="23" width="13" height="13" rx="3"/>' +
    '<path d="M23 9 H33 L30 6 M33 9 L30 12"/><path d="M17 31 H7 L10 28 M7 31 L10 34"/>'],
  action_editor: ["#ff8bd0", "#a547ff",
    '<circle cx="24" cy="7" r="3.5" fill="G" stroke="none"/><path d="M22 13 L17 23 L24 28 L22 36"/>' +
    '<path d="M17 23 L10 30"/><path d="M12 17 L20 13 L26 19 L32 18"/>'],
  magic_anim: ["#22d3ee", "#a855f7",
    '<path d="M7 33 L25 15" stroke-width="3.4"/><path d="M28 4 L29.5 8.5 L34 10 L29.5 11.5 L28 16 L26.5 11.5 L22 10 L26.5 8.5 Z" fill="G" stroke="none"/>' +
    '<path d="M34 20 V24 M32 22 H36 M14 6 V10 M12 8 H16" stroke-width="1.8"/>'],
  res_calc: ["#4de3ff", "#0e7fe0",
    '<rect x="4" y="6" width="26" height="22" rx="3"/><path d="M8 24 L15 16 L20 21 L23 18 L27 23"/>' +
    '<circle cx="28" cy="27" r="5.5" stroke-width="2.4"/><path d="M32 31 L36 35" stroke-width="3"/>'],
  item_editor: ["#2fd867", "#0f9d4f",
    '<rect x="4" y="4" width="32" height="32" rx="7" fill="G" stroke="none"/>' +
    '<text x="20" y="27.5" text-anchor="middle" font-size="20" font-weight="700" fill="#fff" stroke="none">物</text>'],
  cs_gm_wanneng: ["#ffe08a", "#e0a020",
    '<rect x="4" y="14" width="32" height="21" rx="3"/><path d="M14 14 V9 H26 V14"/><path d="M4 22 H36"/>' +
    '<rect x="17" y="19.5" width="6" height="5" rx="1" fill="G" stroke="none"/>'],
  char_find: ["#7effd6", "#00b8a0",
    '<circle cx="17" cy="17" r="11"/><path d="M25 25 L35 35" stroke-width="3.4"/><path d="M17 12 V22 M12 17 H22"/>'],
  char_replace: ["#d0a6ff", "#8a5cff",
    '<path d="M6 13 H32 M26 7 L32 13 L26 19"/><path d="M34 27 H8 M14 21 L8 27 L14 33"/>'],
  batch_rename: ["#8affc9", "#22b866",
    '<path d="M8 4 H24 L30 10 V24 M30 34 V36 H8 Z" stroke-linejoin="round"/><path d="M13 13 H24 M13 19 H24 M13 25 H19"/>' +
    '<path d="M22 33 L34 21 L37 24 L25 36 H22 Z" fill="G" stroke-width="1.6"/>'],
  ftp_transfer: ["#7ec8ff", "#2f6fff",
    '<rect x="4" y="5" width="20" height="12" rx="2"/><rect x="4" y="21" width="20" height="12" rx="2"/>' +
    '<circle cx="9" cy="11" r="1.5" fill="G" stroke="none"/><circle cx="9" cy="27" r="1.5" fill="G" stroke="none"/>' +
    '<path d="M31 17 V5 M27 9 L31 5 L35 9"/><path d="M31 21 V35 M27 31 L31 35 L35 31"/>'],
  env_vc: ["#5eff9c", "#00b866",
    '<rect x="4" y="4" width="32" height="32" rx="7"/>' +
    '<text x="20" y="26" text-anchor="middle" font-size="15" font-weight="800" fill="G" stroke="none">C+</text>'],
  env_dx: ["#5be7ff", "#2f6bff",
    '<rect x="4" y="4" width="32" height="32" rx="7"/>' +
    '<text x="20" y="26" text-anchor="middle" font-size="14" font-weight="800" fill="G" stroke="none">DX</text>'],
  eng_vell: ["#ff8a7a", "#d01818",
    '<path d="M20 3 L35 11.5 V28.5 L20 37 L5 28.5 V11.5 Z" fill="G" fill-opacity=".18"/>' +
    '<text x="20" y="24.5" text-anchor="middle" font-size="11" font-weight="800" fill="G" stroke="none">Vell</text>'],
  eng_xh: ["#7ef0ff", "#2f6bff",
    '<path d="M20 3 L35 11.5 V28.5 L20 37 L5 28.5 V11.5 Z" fill="G" fill-opacity=".18"/>' +
    '<text x="20" y="25" text-anchor="middle" font-size="13" font-weight="800" fill="G" stroke="none">XH</text>'],
  vell_update: ["#ff8a7a", "#d01818",
    '<path d="M33 17 A14 14 0 0 0 8 12"/><path d="M7 5 V12 H14"/><path d="M7 23 A14 14 0 0 0 32 28"/><path d="M33 35 V28 H26"/>' +
    '<path d="M20 27 V13 M15 18 L20 13 L25 18"/>'],
  vell_manual: ["#ffe08a", "#e0861a",
    '<path d="M20 10 C15 7 9 7 4 8 V32 C9 31 15 31 20 34 C25 31 31 31 36 32 V8 C31 7 25 7 20 10 Z" stroke-linejoin="round"/>' +
    '<path d="M20 10 V34"/><path d="M8 15 H16 M8 20 H16 M8 25 H14 M24 15 H32 M24 20 H32 M24 25 H30" stroke-width="1.8"/>'],
};

// An icon as a picture of its own document (so a gradient id is the drawing's alone),
// drawn in the page's font for the letters some icons hold.
function svgDocument(defs, body) {
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40" width="38" height="38"' +
      " font-family='\"Microsoft YaHei UI\", \"PingFang SC\", \"Segoe UI\", sans-serif'>" +
      "<defs>" + defs + "</defs>" + body +
    "</svg>"
  );
}

function strokedIcon(defs, body) {
  return svgDocument(defs,
    '<g fill="none" stroke="url(#g)" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round">' +
      body.replace(/"G"/g, '"url(#g)"') +
    "</g>");
}

function diagonalGradient(c1, c2) {
  return '<linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
    '<stop offset="0" stop-color="' + c1 + '"/><stop offset="1" stop-color="' + c2 + '"/></linearGradient>';
}

// The letters U and I: a dark red underlay and a face lit from above.
function uiEditorIcon() {
  const letters = '<path d="M9 9 V21 A6.5 6.5 0 0 0 22 21 V9"/><path d="M31 9 V31"/>';
  return svgDocument(
    '<linearGradient id="g" x1="0" y1="0" x2="0" y2="1">' +
      '<stop offset="0" stop-color="#f98870"/><stop offset=".45" stop-color="#ea4232"/><stop offset="1" stop-color="#cc1a0c"/>' +
    "</linearGradient>",
    '<g fill="none" stroke-width="6" stroke-linecap="round" stroke-linejoin="round">' +
      '<g stroke="#8a0f06" transform="translate(0 1.8)">' + letters + "</g>" +
      '<g stroke="url(#g)">' + letters + "</g>" +
    "</g>");
}

// A rounded square split along its rising diagonal, grey above and red below, with an M.
function cq2vellIcon() {
  return strokedIcon(
    '<linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
      '<stop offset=".5" stop-color="#737b86"/><stop offset=".5" stop-color="#e0362c"/></linearGradient>',
    '<rect x="4" y="4" width="32" height="32" rx="7" fill="G" stroke="none"/>' +
    '<path d="M11 28 V12 L20 22 L29 12 V28" stroke="#fff" stroke-width="3"/>');
}

function drawing(key) {
  if (key === "ui_editor") return uiEditorIcon();
  if (key === "cq2vell") return cq2vellIcon();
  const icon = Object.prototype.hasOwnProperty.call(TOOL_ICONS, key) ? TOOL_ICONS[key] : TOOL_ICONS.tarrowby_wanneng;
  return strokedIcon(diagonalGradient(icon[0], icon[1]), icon[2]);
}

// Each drawing becomes one image address, made once: every card showing the icon
// shares one picture the engine decodes and keeps, where an inline drawing would build
// a vector tree, its style and its gradient in every card.
const iconUrls = new Map();

function iconUrl(key) {
  const own = Object.prototype.hasOwnProperty.call(TOOL_ICONS, key) || key === "ui_editor" || key === "cq2vell";
  const name = own ? key : "";
  let url = iconUrls.get(name);
  if (!url) {
    url = "data:image/svg+xml," + encodeURIComponent(drawing(name || "tarrowby_wanneng"));
    iconUrls.set(name, url);
  }
  return url;
}

// Every drawing's image address (the lightning bolt's once), for loading them ahead.
export function allIconUrls() {
  return ["", "ui_editor", "cq2vell"].concat(Object.keys(TOOL_ICONS)).map(iconUrl).filter((u, i, all) => all.indexOf(u) === i);
}

// The markup of a tool's icon; a key without a drawing of its own gets the lightning bolt.
export function toolIcon(key) {
  if (key === "mat_stitch") {
    return '<img class="ico" src="icon-mat-stitch.ico" width="38" height="38" alt="" draggable="false" style="border-radius:6px;object-fit:contain">';
  }
  return '<img class="ico" src="' + iconUrl(String(key)) + '" width="38" height="38" alt="" draggable="false">';
}
