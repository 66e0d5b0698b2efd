#include <gtest/gtest.h>

#include <fstream>

#include "common/testserver.h"
#include "tools/toolpath.h"

TEST(ToolPath, WindowsRules) {
  const std::string shell = "C:\\Games\\Ostrakit";
  struct {
    std::string dir, exe, out;
  } cases[] = {
      {"tools/map", "map.exe", "C:\\Games\\Ostrakit\\tools\\map\\map.exe"},
      {"tools\\map", "map.exe", "C:\\Games\\Ostrakit\\tools\\map\\map.exe"},
      {"\\tools\\map\\", "\\map.exe", "C:\\Games\\Ostrakit\\tools\\map\\map.exe"},
      {"//tools//map", "./sub/./map.exe", "C:\\Games\\Ostrakit\\tools\\map\\sub\\map.exe"},
      {"  tools\\map \t", " map.exe\n", "C:\\Games\\Ostrakit\\tools\\map\\map.exe"},
      {"\u3000工具\\地图", "地图.exe", "C:\\Games\\Ostrakit\\工具\\地图\\地图.exe"},
      {"D:\\Other", "x.exe", "C:\\Games\\Ostrakit\\D:\\Other\\x.exe"},  // a drive stays a name inside
      {"C:/Windows/System32", "cmd.exe", "C:\\Games\\Ostrakit\\C:\\Windows\\System32\\cmd.exe"},
      {"\\\\server\\share", "x.exe", "C:\\Games\\Ostrakit\\server\\share\\x.exe"},
      {"..\\up", "x.exe", ""},
      {"tools", "..\\x.exe", ""},
      {"tools", "a..b.exe", ""},  // two dots anywhere, even inside a name
      {"to..ols", "x.exe", ""},
      {"", "x.exe", ""},
      {"tools", "  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinToolPath(shell, c.dir, c.exe, pathStyle::windows), c.out) << c.dir << " | " << c.exe;
  EXPECT_EQ(joinToolPath("\\\\nas\\apps\\Ostrakit", "t", "x.exe", pathStyle::windows), "\\\\nas\\apps\\Ostrakit\\t\\x.exe");
  EXPECT_EQ(joinToolPath("", "t", "x.exe", pathStyle::windows), "");
}

TEST(ToolPath, PosixRules) {
  const std::string shell = "/opt/ostrakit";
  struct {
    std::string dir, exe, out;
  } cases[] = {
      {"tools/map", "map.exe", "/opt/ostrakit/tools/map/map.exe"},
      {"tools\\map", "map.exe", "/opt/ostrakit/tools/map/map.exe"},  // the catalogue writes Windows separators
      {"/tools/map/", "/map.exe", "/opt/ostrakit/tools/map/map.exe"},
      {"\\\\tools", "sub\\\\.\\map.exe", "/opt/ostrakit/tools/sub/map.exe"},
      {"D:\\Other", "x.exe", "/opt/ostrakit/D:/Other/x.exe"},
      {"/etc", "passwd", "/opt/ostrakit/etc/passwd"},
      {"tools", "../x", ""},
      {"tools", "a..b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinToolPath(shell, c.dir, c.exe, pathStyle::posix), c.out) << c.dir << " | " << c.exe;
}

TEST(ToolPath, Cleaning) {
  struct {
    std::string in;
    pathStyle style;
    std::string out;
  } cases[] = {
      {"C:\\a\\..\\..\\b", pathStyle::windows, "C:\\b"},  // never above the drive's root
      {"C:a\\..\\..\\b", pathStyle::windows, "C:..\\b"},
      {"C:\\", pathStyle::windows, "C:\\"},
      {"C:", pathStyle::windows, "C:."},
      {"\\\\host\\share\\..\\x", pathStyle::windows, "\\\\host\\share\\x"},
      {"\\\\host\\share", pathStyle::windows, "\\\\host\\share\\"},
      {"a/b/", pathStyle::windows, "a\\b"},
      {"a\\..\\C:\\x", pathStyle::windows, ".\\C:\\x"},  // a relative path never turns into a drive
      {"a\\..\\C:", pathStyle::windows, ".\\C:"},
      {".\\C:x", pathStyle::windows, ".\\C:x"},
      {"a/../C:/x", pathStyle::posix, "C:/x"},
      {"", pathStyle::posix, "."},
      {"/../a//b/./c/..", pathStyle::posix, "/a/b"},
      {"../a", pathStyle::posix, "../a"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in, c.style), c.out) << c.in;
}

TEST(ToolPath, SamePath) {
  EXPECT_TRUE(samePath("C:\\Games\\Tools\\MAP.EXE", "c:/games/tools/./map.exe", pathStyle::windows));
  EXPECT_TRUE(samePath("C:\\Ä\\Ω.exe", "c:\\ä\\ω.EXE", pathStyle::windows));
  EXPECT_TRUE(samePath("C:\\a\\b\\..\\c.exe", "C:\\a\\c.exe", pathStyle::windows));
  EXPECT_FALSE(samePath("C:\\a\\c.exe", "D:\\a\\c.exe", pathStyle::windows));
  EXPECT_TRUE(samePath("/opt/a/../b//x", "/opt/b/x", pathStyle::posix));
  EXPECT_FALSE(samePath("/opt/Tools/x", "/opt/tools/x", pathStyle::posix));  // Linux names differ by case
}

// A tool's folder is a proper subfolder of the tools' base folder and names
// nothing the shell keeps there, as each system reads the names.
TEST(ToolFolder, NamesNothingTheShellOwns) {
  struct row {
    std::string dir, exe;
    pathStyle style;
    bool refused;
  };
  const row rows[] = {
      {"Tools/Map", "map.exe", pathStyle::windows, false},
      {"Tools/Map", "map.exe", pathStyle::posix, false},
      {"\\Tools\\Map\\", "bin\\map.exe", pathStyle::windows, false},  // a leading separator stays inside
      {"工具\\地图", "地图.exe", pathStyle::windows, false},
      {"Tools~Map", "map.exe", pathStyle::posix, false},                // a tilde is a name on POSIX
      // The base folder itself.
      {".", "Ostrakit.exe", pathStyle::windows, true},
      {"./", "ostrakit", pathStyle::posix, true},
      {"\\", "x.exe", pathStyle::windows, true},
      {"/./", "x", pathStyle::posix, true},
      // Drives, shares, streams and "..".
      {"C:\\Tools", "x.exe", pathStyle::windows, true},
      {"C:Tools", "x.exe", pathStyle::posix, true},
      {"\\\\server\\share", "x.exe", pathStyle::windows, true},
      {"Tools", "map.exe:evil", pathStyle::windows, true},
      {"Tools::$DATA", "map.exe", pathStyle::windows, true},
      {"..\\up", "x.exe", pathStyle::windows, true},
      // What the shell owns: its executable, the runtime folders, posters,
      // logs, the update's staging file, the set-up's downloads.
      {"Ostrakit.exe", "x", pathStyle::windows, true},
      {"OSTRAKIT.EXE", "x", pathStyle::windows, true},
      {"Ostrakit.exe.", "x", pathStyle::windows, true},        // trailing dots dropped by the system
      {"Ostrakit.exe . .", "x", pathStyle::windows, true},     // and trailing blanks
      {"OSTRAK~1.EXE", "x", pathStyle::windows, true},         // a short name may be any long one
      {"Tools\\MAPEDI~1", "x.exe", pathStyle::windows, true},
      {"MICR~TUH.X64", "msedgewebview2.exe", pathStyle::windows, true},  // Wine's form of a short name
      {"Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64\\EBWebView\\x64", "EmbeddedBrowserWebView.dll",
       pathStyle::windows, true},
      {"microsoft.webview2.fixedversionruntime.1", "msedgewebview2.exe", pathStyle::windows, true},
      {"Microsoft.WebView2.FixedVersionRuntime.1", "msedgewebview2.exe", pathStyle::posix, true},
      {"posters", "x.png", pathStyle::windows, true},
      {"Posters/", "x.png", pathStyle::posix, true},
      {"box_debug.log", "x", pathStyle::windows, true},
      {"update_debug.log", "x", pathStyle::windows, true},
      {".update_new.exe", "x", pathStyle::windows, true},
      {".env_webview2_12.cab", "x", pathStyle::windows, true},
      {" . ", "x.exe", pathStyle::windows, true},
      {"Tools", ". .", pathStyle::windows, true},
  };
  for (const auto& r : rows) {
    const std::string exeName = r.style == pathStyle::windows ? "Ostrakit.exe" : "ostrakit";
    EXPECT_EQ(toolFolderProblem(r.dir, r.exe, exeName, r.style).has_value(), r.refused)
        << r.dir << " | " << r.exe << " " << (r.style == pathStyle::windows ? "windows" : "posix");
  }
  // On POSIX names keep their case and trailing dots: another file.
  EXPECT_FALSE(toolFolderProblem("Ostrakit", "x", "ostrakit", pathStyle::posix));
  EXPECT_FALSE(toolFolderProblem("ostrakit.", "x", "ostrakit", pathStyle::posix));
  EXPECT_TRUE(toolFolderProblem("ostrakit", "x", "ostrakit", pathStyle::posix));
}

TEST(ToolFolder, PerUserFoldersInsideTheBaseAreOffLimits) {
  const std::filesystem::path base = "/home/gm/.local/share";
  const std::vector<std::filesystem::path> owned = {"/home/gm/.local/share/ostrakit", "/home/gm/.config/Ostrakit"};
  EXPECT_TRUE(toolFolderProblemIn(base, "ostrakit", "x", "shell", owned, pathStyle::posix));         // the profile
  EXPECT_TRUE(toolFolderProblemIn(base, "ostrakit/WebKit", "x", "shell", owned, pathStyle::posix));  // inside it
  EXPECT_TRUE(toolFolderProblemIn("/home/gm", ".config", "x", "shell", owned, pathStyle::posix));    // around one
  EXPECT_FALSE(toolFolderProblemIn(base, "ostrakit-tools", "x", "shell", owned, pathStyle::posix));
  EXPECT_TRUE(toolFolderProblemIn("C:\\Users\\gm\\AppData\\Roaming", "OSTRAKIT.EXE\\EBWebView", "x", "Ostrakit.exe",
                                  {"C:\\Users\\gm\\AppData\\Roaming\\Ostrakit.exe"}, pathStyle::windows));
  // An installed copy keeps its tools in its per-user data folder, which
  // also holds its web profile: the tools may go there, the profile is off limits.
  const std::filesystem::path installed = "/home/gm/.local/share/ostrakit";
  const std::vector<std::filesystem::path> profile = {installed / "webprofile", "/home/gm/.cache/ostrakit", installed};
  EXPECT_FALSE(toolFolderProblemIn(installed, "Tools/Map", "map", "ostrakit", profile, pathStyle::posix));
  EXPECT_TRUE(toolFolderProblemIn(installed, "webprofile", "x", "ostrakit", profile, pathStyle::posix));
  EXPECT_TRUE(toolFolderProblemIn(installed, "webprofile/localstorage", "x", "ostrakit", profile, pathStyle::posix));
}
