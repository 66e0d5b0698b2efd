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
