#include "os/codesign_win.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <fmt/format.h>

#include "os/sysfunc_win.h"

std::optional<std::string> verifyAuthenticode(const std::filesystem::path& file) {
  using verifyFn = LONG WINAPI(HWND, GUID*, LPVOID);
  static const auto verify = systemFunction<verifyFn>(L"wintrust.dll", "WinVerifyTrust");
  if (!verify) return std::string("数字签名校验不可用(WinVerifyTrust 缺失)");
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const std::wstring path = file.wstring();
  WINTRUST_FILE_INFO fi{};
  fi.cbStruct = sizeof fi;
  fi.pcwszFilePath = path.c_str();
  WINTRUST_DATA wd{};
  wd.cbStruct = sizeof wd;
  wd.dwUIChoice = WTD_UI_NONE;
  wd.fdwRevocationChecks = WTD_REVOKE_NONE;
  wd.dwUnionChoice = WTD_CHOICE_FILE;
  wd.pFile = &fi;
  wd.dwStateAction = WTD_STATEACTION_VERIFY;
  const LONG rc = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
  wd.dwStateAction = WTD_STATEACTION_CLOSE;
  verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
  if (rc == 0) return std::nullopt;
  return fmt::format("数字签名校验失败(0x{:08X})", static_cast<unsigned long>(rc));
}
