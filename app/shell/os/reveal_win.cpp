#include "os/reveal.h"

#include <windows.h>

#include <string>

#include "os/process_win.h"

void revealInFileManager(const std::filesystem::path& path) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::wstring exe = std::wstring(dir, n) + L"\\explorer.exe";
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  // A Windows path cannot hold a double quote, so quoting it is enough.
  createRequest request;
  request.program = exe;
  request.commandLine = L"\"" + exe + L"\" /select,\"" + (ec ? path : abs).wstring() + L"\"";
  request.flags = CREATE_NO_WINDOW;
  request.hidden = true;
  (void)createProcess(std::move(request));
}
