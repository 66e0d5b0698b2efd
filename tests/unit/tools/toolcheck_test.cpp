/*
 * Calls the tool check handler directly, with hand-built request and response objects, and pins
 * down which dir and exe pairs count as installed. The test works in a folder under the shell
 * folder whose name holds the process id, so two runs at once do not share files. Its last part
 * reads the debug log back, so the checks above must have run before it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/httprecord.h"
#include "common/testserver.h"
#include "tools/toolcheck.h"

namespace {

// A tool folder beside this test program (the shell folder of the test).
struct checkFolder {
  std::filesystem::path dir = *shellDir() / ("toolcheck-" + std::to_string(::getpid()));
  // Main.exe is made as a folder, so a check that only asked whether the path exists would give
  // the wrong answer.
  checkFolder() { std::filesystem::create_directories(dir / "Main.exe"); }
  ~checkFolder() { std::filesystem::remove_all(dir); }
};

bool checked(const std::string& dir, const std::string& exe) {
  httpRequest req;
  req.params.emplace("dir", dir);
  req.params.emplace("exe", exe);
  httpResponse res;
  handleToolCheck(req, res);
  EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
  if (res.body == "{\"installed\":true}\n") return true;
  EXPECT_EQ(res.body, "{\"installed\":false}\n");
  return false;
}

}  // namespace

TEST(ToolCheck, InstalledMeansAFileInsideTheShellFolder) {
  checkFolder t;
  const std::string name = t.dir.filename().string();
  std::ofstream(t.dir / "tool.exe") << "MZ";
  EXPECT_TRUE(fileExists(pathText(t.dir / "tool.exe")));
  EXPECT_FALSE(fileExists(pathText(t.dir / "Main.exe")));
  EXPECT_FALSE(fileExists(pathText(t.dir / "missing.exe")));
  EXPECT_FALSE(fileExists(""));

  EXPECT_TRUE(checked(name, "tool.exe"));
  EXPECT_TRUE(checked("\\" + name + "\\", "/tool.exe"));
  EXPECT_FALSE(checked(name, "Main.exe"));  // a folder with the main file's name
  EXPECT_FALSE(checked(name, "missing.exe"));
  // The .. leads back to the same folder, yet the pair is refused; the log below shows an empty
  // resolved path for it.
  EXPECT_FALSE(checked(name + "/../" + name, "tool.exe"));
  EXPECT_FALSE(checked(pathText(t.dir), "tool.exe"));  // an absolute folder is taken inside the shell folder
  EXPECT_FALSE(checked("", ""));

  const std::string marker = "toolcheck-" + std::to_string(::getpid());
  const auto lines = logLinesWith("box_debug.log", "工具检测: dir=\"" + name + "\" exe=\"tool.exe\"");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "工具检测: dir=\"" + name + "\" exe=\"tool.exe\" 归位=\"" + pathText(t.dir / "tool.exe") +
                              "\" 已安装=true");
  const auto rejected = logLinesWith("box_debug.log", "工具检测: dir=\"" + name + "/../" + name + "\"");
  ASSERT_FALSE(rejected.empty());
  EXPECT_TRUE(rejected.back().ends_with("归位=\"\" 已安装=false")) << rejected.back();
}
