/*
 * Turns a Windows error code into trimmed UTF-8 text, or into the code in hex when the system has
 * no message.
 */
#include "os/errortext_win.h"

#include <fmt/format.h>

#include "os/utf16_win.h"

std::string systemErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate buf, so it is released with LocalFree
  // once copied.
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return fmt::format("错误 0x{:08X}", static_cast<unsigned>(code));
  return narrow(text);
}
