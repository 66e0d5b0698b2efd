#include "shortcut.h"

void ensureShortcut() {}
