/*
 * Reads two registry values afresh at each call and leaves their meaning to
 * proxyFromInternetSettings, where a value that could not be read counts as no proxy.
 */
#include "net/proxy.h"

#include <windows.h>

#include "os/registry_win.h"
#include "os/utf16_win.h"

std::string systemProxy() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return {};
  std::optional<unsigned long> enable;
  DWORD value = 0, size = sizeof value, type = 0;
  // A value wider than a DWORD fails the query, and one of another type is ignored.
  if (RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    enable = value;
  std::optional<std::string> server;
  if (const auto s = regString(key, L"ProxyServer")) server = narrow(*s);
  RegCloseKey(key);
  return proxyFromInternetSettings(enable, server);
}
