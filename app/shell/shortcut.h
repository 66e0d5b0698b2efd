// The desktop shortcut.
#pragma once

// Makes sure the desktop shortcut exists. Never stops the start: every
// failure is logged and swallowed. (The shortcut itself comes with its own
// change; until then there is nothing to ensure.)
void ensureShortcut();
