#include "os/registry_win.h"

#include <algorithm>
#include <vector>

std::optional<std::wstring> regString(HKEY key, const wchar_t* name) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring s(buf.data(), std::min<std::size_t>(size / sizeof(wchar_t), buf.size()));
  // The stored value may or may not carry its terminator.
  if (const auto nul = s.find(L'\0'); nul != std::wstring::npos) s.resize(nul);
  return s;
}
