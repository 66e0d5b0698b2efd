// The desktop shortcut as a real shell link file on Wine: written, read
// back, left alone when right and rewritten when it points elsewhere.
#include <windows.h>

#include <fstream>

#include <gtest/gtest.h>

#include "local/shortcut.h"
#include "local/shortcut_win.h"
#include "os/system.h"

namespace fs = std::filesystem;

namespace {

class ShellLink : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / "ostrakit-lnk";
    fs::remove_all(dir);
    fs::create_directories(dir / "Desktop");
    fs::create_directories(dir / "app" / "new place");
    std::ofstream(dir / "app" / "Ostrakit.exe") << "x";
    std::ofstream(dir / "app" / "new place" / "Ostrakit.exe") << "x";
    lnk = dir / "Desktop" / "Ostrakit.lnk";
  }
  void TearDown() override { fs::remove_all(dir); }

  // The check on a desktop of our own, for an executable of our own.
  std::vector<std::string> check(const fs::path& exe) {
    std::vector<std::string> log;
    shortcutSeams s;
    s.exePath = [&] { return std::optional<fs::path>(exe); };
    s.desktopDir = [&] { return std::optional<fs::path>(dir / "Desktop"); };
    s.lnkTarget = lnkTarget;
    s.writeShortcut = writeShortcut;
    s.sameExecutable = sameExecutable;
    s.log = [&](const std::string& l) { log.push_back(l); };
    s.fileName = shortcutFileName;
    ensureDesktopShortcutWith(s);
    return log;
  }

  fs::path dir, lnk;
};

}  // namespace

TEST_F(ShellLink, WrittenReadBackLeftAloneAndRewritten) {
  const fs::path exe = dir / "app" / "Ostrakit.exe";
  auto log = check(exe);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("快捷方式: 已创建 \"")) << log[0];
  ASSERT_TRUE(fs::exists(lnk));
  EXPECT_EQ(lnkTarget(lnk), exe.lexically_normal());

  // Right apart from letter case: untouched, no line.
  const auto written = fs::last_write_time(lnk);
  std::wstring upper = exe.wstring();
  CharUpperW(upper.data());
  EXPECT_TRUE(check(fs::path(upper)).empty());
  EXPECT_EQ(fs::last_write_time(lnk), written);

  // The program moved: the shortcut follows it.
  const fs::path moved = dir / "app" / "new place" / "Ostrakit.exe";
  log = check(moved);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].ends_with("→ " + moved.string())) << log[0];
  EXPECT_EQ(lnkTarget(lnk), moved.lexically_normal());

  // A file of that name that is no shell link is replaced.
  std::ofstream(lnk, std::ios::trunc) << "not a link";
  EXPECT_EQ(lnkTarget(lnk), std::nullopt);
  EXPECT_EQ(check(exe).size(), 1u);
  EXPECT_EQ(lnkTarget(lnk), exe.lexically_normal());
}

TEST_F(ShellLink, SaveIntoAMissingFolderFails) {
  const auto err = writeShortcut(dir / "no such folder" / "Ostrakit.lnk", dir / "app" / "Ostrakit.exe");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->starts_with("写入失败(")) << *err;
  EXPECT_EQ(err->size(), std::string("写入失败(80070003)").size()) << *err;  // eight hexadecimal digits
}

TEST(Desktop, KnownFolderOfThePrefix) {
  const auto d = desktopDir();
  ASSERT_TRUE(d);
  EXPECT_TRUE(fs::is_directory(*d)) << d->string();
  EXPECT_EQ(d->filename(), "Desktop");
}

// The two fallbacks: the Explorer keys (references like %USERPROFILE%
// expanded, the first key first) and the profile folder.
TEST(Desktop, RegistryAndProfileFallbacks) {
  const wchar_t* user = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  const wchar_t* shell = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  struct saved {
    HKEY key = nullptr;
    std::wstring value;
    DWORD type = 0;
    bool had = false;
  };
  auto save = [](const wchar_t* path) {
    saved s;
    RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s.key, nullptr);
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf;
    s.had = RegQueryValueExW(s.key, L"Desktop", nullptr, &s.type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS;
    s.value = buf;
    return s;
  };
  auto set = [](HKEY k, DWORD type, const std::wstring& v) {
    RegSetValueExW(k, L"Desktop", 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  };
  saved u = save(user), s = save(shell);

  set(u.key, REG_EXPAND_SZ, L"%USERPROFILE%\\OstrakitDesk");
  set(s.key, REG_SZ, L"C:\\second");
  wchar_t profile[MAX_PATH] = {};
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  EXPECT_EQ(desktopDirFromShellFolders(), fs::path(profile) / L"OstrakitDesk");
  RegDeleteValueW(u.key, L"Desktop");
  EXPECT_EQ(desktopDirFromShellFolders(), fs::path(L"C:\\second"));
  set(s.key, REG_SZ, L"");
  EXPECT_EQ(desktopDirFromShellFolders(), std::nullopt);

  EXPECT_EQ(desktopDirFromProfile(), fs::path(profile) / L"Desktop");
  SetEnvironmentVariableW(L"USERPROFILE", L"");
  EXPECT_EQ(desktopDirFromProfile(), std::nullopt);
  SetEnvironmentVariableW(L"USERPROFILE", profile);

  for (saved* x : {&u, &s}) {
    if (x->had) set(x->key, x->type, x->value);
    else RegDeleteValueW(x->key, L"Desktop");
    RegCloseKey(x->key);
  }
}
