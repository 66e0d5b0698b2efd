// The environment probes on the private Wine prefix. The keys they read that
// Wine does not have (WebView2, the VC++ runtime, servicing packages) are
// made by the tests and deleted again afterwards.
#include <windows.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bootstrap/probes_win.h"
#include "common/testserver.h"
#include "os/paths.h"
#include "os/utf16_win.h"

namespace {

// A key made for one test and deleted with everything below it at the end.
class madeKey {
 public:
  madeKey(HKEY root, const std::wstring& path) : root_(root), path_(path) {
    RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~madeKey() {
    RegCloseKey(key_);
    RegDeleteTreeW(root_, path_.c_str());
    RegDeleteKeyW(root_, path_.c_str());
  }
  void text(const wchar_t* name, const std::wstring& v) {
    RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  }
  void dword(const wchar_t* name, DWORD v) {
    RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  void qword(const wchar_t* name, unsigned long long v) {
    RegSetValueExW(key_, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  void sub(const std::wstring& name) {
    HKEY k = nullptr;
    RegCreateKeyExW(key_, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegCloseKey(k);
  }

 private:
  HKEY root_;
  std::wstring path_;
  HKEY key_ = nullptr;
};

const std::wstring edge = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace

TEST(EnvProbes, EvergreenRuntimeFromAnyOfItsThreeKeys) {
  EXPECT_FALSE(webview2Installed());
  {
    // A left-behind "0.0.0.0" does not count; the next key is still tried.
    madeKey wow(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + edge);
    wow.text(L"pv", L"0.0.0.0");
    EXPECT_FALSE(webview2Installed());
    madeKey user(HKEY_CURRENT_USER, L"SOFTWARE\\" + edge);
    user.text(L"pv", L"");
    EXPECT_FALSE(webview2Installed());
    user.text(L"pv", L"109.0.1518.78");
    EXPECT_TRUE(webview2Installed());
  }
  EXPECT_FALSE(webview2Installed());
}

TEST(EnvProbes, VcRuntimeOnlyWithAnIntegerOne) {
  const std::wstring x64 = L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
  EXPECT_FALSE(vcRedistInstalled());
  {
    madeKey k(HKEY_LOCAL_MACHINE, x64);
    k.text(L"Installed", L"1");
    EXPECT_FALSE(vcRedistInstalled());  // a string is not the value's type
    k.dword(L"Installed", 1);
    EXPECT_TRUE(vcRedistInstalled());
    k.qword(L"Installed", 1);
    EXPECT_TRUE(vcRedistInstalled());
    k.dword(L"Installed", 0);
    EXPECT_FALSE(vcRedistInstalled());
  }
  madeKey wow(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64");
  wow.dword(L"Installed", 1);
  EXPECT_TRUE(vcRedistInstalled());
}

TEST(EnvProbes, SystemVersionAndRights) {
  // Debian's Wine answers as Windows 7 SP1 unless configured otherwise; it
  // always reports administrator rights.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE, &k),
            ERROR_SUCCESS);
  wchar_t v[64] = {};
  DWORD size = sizeof v;
  RegQueryValueExW(k, L"CurrentVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(v), &size);
  RegCloseKey(k);
  EXPECT_EQ(isWin61(), std::wstring(v) == L"6.1");
  EXPECT_TRUE(isAdmin());

  const auto log = *shellDir() / "update_debug.log";
  std::filesystem::remove(log);
  logEnvSnapshot();
  const auto lines = logLinesWith("update_debug.log", "环境: 系统快照");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("环境: 系统快照 Ostrakit V20261210(系统")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" 管理员=true")) << lines[0];
}

TEST(EnvProbes, PatchFromTheServicingPackagesWhenTheQfeListLacksIt) {
  struct {
    std::wstring name;
    bool counts;
  } cases[] = {
      {L"Package_for_KB4490628~31bf3856ad364e35~amd64~~6.1.1.2", true},
      {L"PACKAGE_FOR_kb4490628~31bf3856ad364e35~amd64~~6.1.1.2", true},
      {L"Package_for_KB44906281~31bf3856ad364e35~amd64~~6.1.1.2", false},  // one digit more
      {L"Package_for_KB4490628", false},
      {L"Package_1_for_KB4490628~31bf3856ad364e35~amd64~~6.1.1.2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPackageOfPatch(c.name, "KB4490628"), c.counts) << narrow(c.name);

  const std::wstring packages = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\Packages";
  HKEY existing = nullptr;
  const bool hadKey = RegOpenKeyExW(HKEY_LOCAL_MACHINE, packages.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS;
  if (hadKey) RegCloseKey(existing);
  if (hadKey) GTEST_SKIP() << "the prefix has its own package list";
  madeKey k(HKEY_LOCAL_MACHINE, packages);
  k.sub(L"Package_for_KB44744191~31bf3856ad364e35~amd64~~6.1.3.0");
  EXPECT_FALSE(kbInstalled("KB4474419"));
  k.sub(L"Package_for_KB4474419~31bf3856ad364e35~amd64~~6.1.3.0");
  EXPECT_TRUE(kbInstalled("KB4474419"));
  const auto hit = logLinesWith("update_debug.log", "已在 CBS 包清单");
  ASSERT_FALSE(hit.empty());
  EXPECT_EQ(hit.back(), "环境: 补丁 KB4474419 已在 CBS 包清单(Package_for_KB4474419~31bf3856ad364e35~amd64~~6.1.3.0)");
  const auto miss = logLinesWith("update_debug.log", "CBS 包清单未命中");
  ASSERT_FALSE(miss.empty());
  EXPECT_EQ(miss.back(), "环境: 补丁 KB4474419 CBS 包清单未命中(共1个包),按未安装处理");
}
