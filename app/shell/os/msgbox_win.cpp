/*
 * Converts both strings to UTF-16 and passes the flags to MessageBoxW unchanged.
 */
#include "os/msgbox.h"

#include <windows.h>

#include "os/utf16_win.h"

int msgBox(const std::string& text, const std::string& title, unsigned flags) {
  return MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), flags);
}
