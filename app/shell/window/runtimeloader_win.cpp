#include "window/runtimeloader_win.h"

#include <fmt/format.h>

#include "logs/debuglog.h"
#include "os/codesign_win.h"
#include "os/fixedruntime.h"
#include "os/paths.h"
#include "os/registry_win.h"
#include "os/system.h"
#include "os/testhooks.h"
#include "os/utf16_win.h"
#include "window/runtimelookup.h"

namespace {

std::optional<std::string> envValue(std::string_view name) {
  const std::wstring wname = widen(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    // Present but empty is a different answer from absent.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring v(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), v.data(), n);
  v.resize(got < n ? got : 0);
  return narrow(v);
}

std::optional<std::string> registryValue(regRoot root, std::string_view key, std::string_view value) {
  HKEY k = nullptr;
  // EdgeUpdate writes its machine-wide keys in the 32-bit view; HKCU has
  // only one view, where the flag changes nothing.
  if (RegOpenKeyExW(root == regRoot::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, widen(key).c_str(), 0,
                    KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring name = widen(value);
  auto v = regString(k, name.c_str());
  RegCloseKey(k);
  if (!v) return std::nullopt;
  return narrow(*v);
}

bool isFile(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// A fixed runtime is code loaded into this process from a folder anyone who
// can write beside the executable could fill: its engine DLL and its browser
// executable must both carry a valid code signature.
std::optional<std::string> unsignedRuntimeReason(const std::string& folder, const std::string& dll) {
  if (testUnsignedRuntime()) return std::nullopt;
  if (auto why = verifyAuthenticode(pathFromText(dll))) return fmt::format("{} {}", dll, *why);
  for (const char* exe : {"msedgewebview2.exe", "msedge.exe"}) {
    const std::string path = folder + "\\" + exe;
    if (!isFile(path)) continue;
    if (auto why = verifyAuthenticode(pathFromText(path))) return fmt::format("{} {}", path, *why);
    return std::nullopt;
  }
  return std::string("目录中没有浏览器程序 msedgewebview2.exe");
}

}  // namespace

std::expected<loadedRuntime, std::string> loadWebviewRuntime() {
  runtimeProbes probes;
  probes.env = envValue;
  probes.regString = registryValue;
  probes.isFile = isFile;
  probes.unsignedReason = unsignedRuntimeReason;
  probes.skipped = [](const std::string& why) { dlog("WebView2: 跳过未签名的运行时 {}", why); };
  probes.fixedRuntimeDir = []() -> std::optional<std::string> {
    if (auto dir = fixedRuntimeDir()) return pathText(*dir);
    return std::nullopt;
  };
  if (auto exe = executablePath()) {
    probes.exeDir = pathText(exe->parent_path());
    probes.exeName = pathText(exe->filename());
  }
  const auto choice = chooseRuntime(probes);
  if (!choice) {
    dlog("WebView2: {}", choice.error());
    return std::unexpected(choice.error());
  }
  dlog("WebView2: 运行时={} 来源={} 目录={}{}", choice->fixed ? "免安装版" : "已安装版", choice->source, choice->folder,
       choice->version.empty() ? "" : " 版本=" + choice->version);
  // The engine's own DLLs sit beside it, so they are looked for there.
  HMODULE dll = LoadLibraryExW(widen(choice->dll).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dll) {
    const std::string why = fmt::format("无法加载 {} (错误 {})", choice->dll, GetLastError());
    dlog("WebView2: {}", why);
    return std::unexpected(why);
  }
  auto create = reinterpret_cast<wv2::createEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) {
    const std::string why = fmt::format("{} 没有环境创建入口", choice->dll);
    dlog("WebView2: {}", why);
    return std::unexpected(why);
  }
  return loadedRuntime{create, choice->fixed ? wv2::runtimeFixed : wv2::runtimeInstalled};
}
