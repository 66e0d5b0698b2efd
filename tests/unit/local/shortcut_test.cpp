#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include "common/testserver.h"
#include "local/shortcut.h"
#include "os/paths.h"

namespace {

namespace fs = std::filesystem;

// A desktop of launchers in memory: name → target (nothing: unreadable).
struct fakeDesktop {
  std::optional<fs::path> exe = fs::path("/opt/Ostrakit/ostrakit");
  std::optional<fs::path> dir = fs::path("/home/u/Desktop");
  std::map<fs::path, std::optional<fs::path>> files;
  std::optional<std::string> writeError;
  bool throwOnRead = false;
  std::vector<std::string> log;
  int writes = 0;

  shortcutSeams seams() {
    shortcutSeams s;
    s.exePath = [this] { return exe; };
    s.desktopDir = [this] { return dir; };
    s.lnkTarget = [this](const fs::path& p) -> std::optional<fs::path> {
      if (throwOnRead) throw std::runtime_error("disk on fire");
      auto f = files.find(p);
      return f == files.end() ? std::nullopt : f->second;
    };
    s.writeShortcut = [this](const fs::path& p, const fs::path& target) -> std::optional<std::string> {
      ++writes;
      if (writeError) return writeError;
      files[p] = target;
      return std::nullopt;
    };
    // Letter case ignored, as on Windows.
    s.sameExecutable = [](const fs::path& a, const fs::path& b) {
      auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
      };
      return lower(a.string()) == lower(b.string());
    };
    s.log = [this](const std::string& l) { log.push_back(l); };
    s.fileName = "Ostrakit.lnk";
    return s;
  }
};

const fs::path desktopLink = "/home/u/Desktop/Ostrakit.lnk";
const std::string created = "快捷方式: 已创建 \"/home/u/Desktop/Ostrakit.lnk\" → /opt/Ostrakit/ostrakit";

}  // namespace

TEST(Shortcut, WrittenOnlyWhenMissingOrWrong) {
  struct {
    const char* name;
    std::function<void(fakeDesktop&)> setup;
    int writes;
    std::vector<std::string> log;
  } cases[] = {
      {"missing", [](fakeDesktop&) {}, 1, {created}},
      {"right, letter case aside", [](fakeDesktop& d) { d.files[desktopLink] = fs::path("/OPT/ostrakit/OSTRAKIT"); }, 0, {}},
      {"pointing at the old folder", [](fakeDesktop& d) { d.files[desktopLink] = fs::path("/old/place/ostrakit"); }, 1, {created}},
      {"not a readable launcher", [](fakeDesktop& d) { d.files[desktopLink] = std::nullopt; }, 1, {created}},
      {"no desktop folder", [](fakeDesktop& d) { d.dir.reset(); }, 0, {"快捷方式: 未找到桌面目录, 跳过"}},
      {"executable's path unknown", [](fakeDesktop& d) { d.exe.reset(); }, 0, {}},
      {"write fails", [](fakeDesktop& d) { d.writeError = "写入失败(80070003)"; }, 1,
       {"快捷方式: 创建失败 \"/home/u/Desktop/Ostrakit.lnk\" 错误=写入失败(80070003)"}},
      {"unexpected fault", [](fakeDesktop& d) { d.throwOnRead = true; }, 0, {"快捷方式: 异常 disk on fire"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeDesktop d;
    c.setup(d);
    ensureDesktopShortcutWith(d.seams());
    EXPECT_EQ(d.writes, c.writes);
    EXPECT_EQ(d.log, c.log);
  }
}

class LinuxLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ostrakit-desk-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home" / ".config");
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"}) {
      const char* old = std::getenv(v);
      saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DESKTOP_DIR");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    fs::remove_all(dir);
  }
  fs::path dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(LinuxLauncher, DesktopFolderFromTheEnvironmentUserDirsOrHome) {
  const fs::path home = dir / "home";
  EXPECT_EQ(desktopDir(), home / "Desktop");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                      << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n";
  EXPECT_EQ(desktopDir(), home / "桌面");
  ::setenv("XDG_DESKTOP_DIR", "/srv/desk", 1);
  EXPECT_EQ(desktopDir(), fs::path("/srv/desk"));
  ::unsetenv("XDG_DESKTOP_DIR");
  // "$HOME/" switches the desktop off: no folder, not even ~/Desktop.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/\"\n";
  EXPECT_EQ(desktopDir(), std::nullopt);
  ::setenv("HOME", "", 1);
  EXPECT_EQ(desktopDir(), std::nullopt);
}

TEST_F(LinuxLauncher, WrittenReadBackAndRewrittenAfterAMove) {
  const fs::path desk = dir / "home" / "Desktop";
  fs::create_directories(desk);
  const fs::path lnk = desk / "Ostrakit.desktop";
  // Characters that need the launcher format's quoting and escapes.
  const fs::path exe = dir / "o'brien \"x\" $HOME 100% \\ `y`" / "ostrakit";
  ASSERT_EQ(writeShortcut(lnk, exe), std::nullopt);
  EXPECT_EQ(lnkTarget(lnk), exe);
  struct stat st {};
  ASSERT_EQ(::stat(lnk.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const std::string text = readWhole(lnk);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
  EXPECT_NE(text.find("\nPath=" + pathText(dir) + "/o'brien \"x\" $HOME 100% \\\\ `y`\n"), std::string::npos) << text;

  // A launcher of another program is not ours; a broken file is unreadable.
  std::ofstream(lnk) << "[Desktop Entry]\nExec=/usr/bin/other --flag %U\n";
  EXPECT_EQ(lnkTarget(lnk), fs::path("/usr/bin/other"));
  std::ofstream(lnk) << "garbage";
  EXPECT_EQ(lnkTarget(lnk), std::nullopt);
  EXPECT_EQ(lnkTarget(desk / "missing.desktop"), std::nullopt);

  // A desktop folder that does not exist: the write fails with a reason.
  const auto err = writeShortcut(dir / "nowhere" / "Ostrakit.desktop", exe);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->starts_with("写入失败")) << *err;
}
