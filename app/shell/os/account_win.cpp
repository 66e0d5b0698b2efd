#include "os/account.h"

#include "os/sysfunc_win.h"
#include "os/utf16_win.h"

std::string accountName() {
  typedef BOOL WINAPI getUserNameFn(wchar_t* buffer, DWORD* size);
  static const auto getUserName = systemFunction<getUserNameFn>(L"advapi32.dll", "GetUserNameW");
  wchar_t name[128];
  DWORD size = 128;  // characters, the final NUL included
  if (!getUserName || !getUserName(name, &size) || size == 0) return "?";
  return narrow(std::wstring_view(name, size - 1));
}

bool isAdministrator() {
  typedef BOOL WINAPI isUserAnAdminFn();
  static const auto isUserAnAdmin = systemFunction<isUserAnAdminFn>(L"shell32.dll", "IsUserAnAdmin");
  return isUserAnAdmin && isUserAnAdmin();
}
