// The Win32 side of the frameless window that its host needs.
#pragma once

#include <cstdint>

// On the window's thread, for a window not yet shown: the frameless change
// (windowcontrol.h, removeCaption) made before its first frame, so no caption or
// border is ever drawn and the web view gets the whole rectangle from the start.
// removeCaption then finds the change made.
void prepareFrameless(std::uintptr_t window);
