#include "local/browser.h"

#include <windows.h>

#include <vector>

#include "base/cmdline.h"
#include "os/errortext_win.h"
#include "os/process_win.h"
#include "os/registry_win.h"
#include "os/utf16_win.h"

namespace {

HKEY rootKey(regRoot r) {
  switch (r) {
    case regRoot::currentUser: return HKEY_CURRENT_USER;
    case regRoot::localMachine: return HKEY_LOCAL_MACHINE;
    case regRoot::classesRoot: return HKEY_CLASSES_ROOT;
  }
  return HKEY_CURRENT_USER;
}

std::optional<std::string> readRegString(regRoot root, const std::string& key, const std::string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(rootKey(root), widen(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return std::nullopt;
  const auto value = regString(k, widen(name).c_str());
  RegCloseKey(k);
  if (!value) return std::nullopt;
  return narrow(*value);
}

bool isFilePath(const std::string& path) {
  const DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<void, std::string> startNoWindow(const std::wstring& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{narrow(program)};
  all.insert(all.end(), args.begin(), args.end());
  createRequest request;
  request.program = program;
  request.commandLine = widen(windowsCommandLine(all));
  request.flags = CREATE_NO_WINDOW;
  const auto started = createProcess(std::move(request));
  if (!started) {
    // System texts name the program as "%1".
    std::string err = systemErrorText(started.error());
    if (const auto at = err.find("%1"); at != std::string::npos) err.replace(at, 2, narrow(program));
    return std::unexpected(err);
  }
  return {};
}

// rundll32 on the executable search path (PATH), as the shell would find it.
std::optional<std::wstring> findOnSearchPath(const wchar_t* name) {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  if (n) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
  const DWORD got = SearchPathW(path.empty() ? nullptr : path.c_str(), name, L".exe", MAX_PATH * 4, buf, nullptr);
  if (got == 0 || got >= MAX_PATH * 4) return std::nullopt;
  return std::wstring(buf, got);
}

}  // namespace

std::optional<browserCommand> findBrowser(const std::string& url) {
  const winRegistryView reg{readRegString, isFilePath};
  if (auto p = winFindBrowser(reg)) return browserCommand{*p, {url}};
  return std::nullopt;
}

std::expected<void, std::string> startBrowser(const browserCommand& cmd) {
  return startNoWindow(widen(cmd.program), cmd.args);
}

std::expected<void, std::string> openWithSystemHandler(const std::string& url) {
  const auto rundll = findOnSearchPath(L"rundll32");
  if (!rundll) return std::unexpected(std::string("exec: \"rundll32\": executable file not found in %PATH%"));
  return startNoWindow(*rundll, {"url.dll,FileProtocolHandler", url});
}
