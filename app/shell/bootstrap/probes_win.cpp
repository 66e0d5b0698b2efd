#include "bootstrap/probes_win.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/textutil.h"
#include "logs/format.h"
#include "logs/updatelog.h"
#include "os/errortext_win.h"
#include "os/process_win.h"
#include "os/registry_win.h"
#include "os/sysfunc_win.h"
#include "os/utf16_win.h"
#include "settings.h"

namespace {

constexpr const wchar_t* edgeClient = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* ntVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* packagesKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\Packages";

// A key opened read-only and closed with its owner.
class regKey {
 public:
  regKey(HKEY root, const std::wstring& path, REGSAM access) {
    status_ = RegOpenKeyExW(root, path.c_str(), 0, access, &key_);
    if (status_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~regKey() {
    if (key_) RegCloseKey(key_);
  }
  regKey(const regKey&) = delete;
  regKey& operator=(const regKey&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }
  LSTATUS status() const { return status_; }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_ = ERROR_SUCCESS;
};

std::optional<std::wstring> readString(HKEY root, const std::wstring& path, const wchar_t* name) {
  regKey k(root, path, KEY_QUERY_VALUE);
  return k ? regString(k.get(), name) : std::nullopt;
}

// REG_DWORD or REG_QWORD; nothing for a value of another type.
std::optional<unsigned long long> readInteger(HKEY root, const std::wstring& path, const wchar_t* name) {
  regKey k(root, path, KEY_QUERY_VALUE);
  if (!k) return std::nullopt;
  unsigned long long v = 0;
  DWORD type = 0, size = sizeof v;
  if (RegQueryValueExW(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type == REG_DWORD && size == sizeof(DWORD)) return static_cast<DWORD>(v);
  if (type == REG_QWORD && size == sizeof v) return v;
  return std::nullopt;
}

}  // namespace

bool webview2Installed() {
  const std::pair<HKEY, std::wstring> keys[] = {
      {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\WOW6432Node\\") + edgeClient},
      {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\") + edgeClient},
      {HKEY_CURRENT_USER, std::wstring(L"SOFTWARE\\") + edgeClient},
  };
  for (const auto& [root, path] : keys) {
    const auto pv = readString(root, path, L"pv");
    if (pv && !pv->empty() && *pv != L"0.0.0.0") return true;
  }
  return false;
}

bool vcRedistInstalled() {
  for (const wchar_t* path : {L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
                              L"SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64"}) {
    if (const auto v = readInteger(HKEY_LOCAL_MACHINE, path, L"Installed")) return *v == 1;
  }
  return false;
}

bool isWin61() { return readString(HKEY_LOCAL_MACHINE, ntVersionKey, L"CurrentVersion") == std::wstring(L"6.1"); }

bool sp1Installed() {
  regKey k(HKEY_LOCAL_MACHINE, ntVersionKey, KEY_QUERY_VALUE);
  if (!k) return true;  // nothing to tell: do not hold the installation back
  return regString(k.get(), L"CSDVersion") == std::wstring(L"Service Pack 1");
}

bool isAdmin() {
  static const auto fn = systemFunction<BOOL WINAPI()>(L"shell32.dll", "IsUserAnAdmin");
  return fn && fn() != 0;
}

bool isPackageOfPatch(const std::wstring& packageName, const std::string& kb) {
  return asciiLower(narrow(packageName)).starts_with("package_for_" + asciiLower(kb) + "~");
}

bool kbInstalled(const std::string& kb) {
  const auto listed = runCaptured("wmic", {"qfe", "get", "HotFixID"});
  if (listed && listed->exitCode == 0) {
    if (listed->output.find(kb) != std::string::npos) return true;
  } else {
    ulog("环境: 补丁检测异常 {}: {}", kb,
         listed ? fmt::format("exit status {}", listed->exitCode) : listed.error());
  }
  ulog("环境: 补丁 {} wmic QFE 未列出,转查 CBS 包注册表", kb);
  regKey k(HKEY_LOCAL_MACHINE, packagesKey, KEY_ENUMERATE_SUB_KEYS);
  if (!k) {
    ulog("环境: 补丁 {} CBS 包注册表读取失败(按未装处理): {}", kb, systemErrorText(static_cast<DWORD>(k.status())));
    return false;
  }
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD len = 256;
    const LSTATUS rc = RegEnumKeyExW(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      ulog("环境: 补丁 {} CBS 包清单枚举失败(按未装处理): {}", kb, systemErrorText(static_cast<DWORD>(rc)));
      return false;
    }
    names.emplace_back(name, len);
  }
  for (const auto& n : names) {
    if (isPackageOfPatch(n, kb)) {
      ulog("环境: 补丁 {} 已在 CBS 包清单({})", kb, narrow(n));
      return true;
    }
  }
  ulog("环境: 补丁 {} CBS 包清单未命中(共{}个包),按未安装处理", kb, names.size());
  return false;
}

void logEnvSnapshot() {
  regKey k(HKEY_LOCAL_MACHINE, ntVersionKey, KEY_QUERY_VALUE);
  if (!k) {
    ulog("环境: 系统快照读取失败: {}", systemErrorText(static_cast<DWORD>(k.status())));
    return;
  }
  const std::string version = narrow(regString(k.get(), L"CurrentVersion").value_or(L""));
  const std::string build = narrow(regString(k.get(), L"CurrentBuildNumber").value_or(L""));
  const auto sp = regString(k.get(), L"CSDVersion");
  ulog("环境: 系统快照 {} V{}(系统{} Build {},{}) 管理员={}", settings::productName, settings::buildVersionText, version,
       build, sp ? narrow(*sp) : std::string("无SP"), vText(isAdmin()));
}
