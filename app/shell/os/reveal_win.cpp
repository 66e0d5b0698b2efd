#include "os/reveal.h"

#include <windows.h>

#include <string>

void revealInFileManager(const std::filesystem::path& path) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::wstring exe = std::wstring(dir, n) + L"\\explorer.exe";
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  // A Windows path cannot hold a double quote, so quoting it is enough.
  std::wstring cmd = L"\"" + exe + L"\" /select,\"" + (ec ? path : abs).wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}
