// Day and night themes. The root element's data-theme selects the palette; the choice
// is kept under ostra_theme.

function storedTheme() {
  try {
    return localStorage.getItem("ostra_theme") || "dark";
  } catch (e) {
    return "dark";
  }
}

export function applyTheme(t) {
  const theme = t === "light" ? "light" : "dark";
  document.documentElement.setAttribute("data-theme", theme);
  try {
    localStorage.setItem("ostra_theme", theme);
  } catch (e) {
    /* storage refused: the theme still applies for this session */
  }
}

export function initTheme() {
  applyTheme(storedTheme());
}

export function toggleTheme() {
  applyTheme(storedTheme() === "light" ? "dark" : "light");
}
