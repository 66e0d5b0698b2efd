// The process facilities on Linux, with real processes of the test tool.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "common/testtool.h"
#include "os/process.h"

namespace {

// Takes a fresh process list on each call and wants pid and name in the same entry, so a pid
// reused by another program does not count.
bool listed(std::uint32_t pid, const std::string& name) {
  const auto all = listProcesses();
  return std::any_of(all.begin(), all.end(), [&](const processEntry& p) { return p.pid == pid && p.exeName == name; });
}

// Sets an environment variable for one test (the started tool inherits it).
struct envFlag {
  // Kept as a bare pointer for the destructor, so the text must outlive the object; a string
  // literal does.
  const char* name;
  explicit envFlag(const char* n) : name(n) { ::setenv(n, "1", 1); }
  ~envFlag() { ::unsetenv(name); }
};

}  // namespace

TEST(Process, StartedToolIsListedIdentifiedAndClosesPolitely) {
  scratchDir dir;
  const auto exe = installTestTool(dir.path / "tool dir", "地图编辑器");
  processReaper reaper;
  const auto pid = startProcess(exe, {"two words", "{password}", ""}, {.workDir = dir.path});
  ASSERT_TRUE(pid) << pid.error().text;
  // Handed over right after the start, before the next ASSERT can leave the test early with the
  // tool still running.
  reaper.pids.push_back(*pid);

  const auto runs = waitToolRuns(exe);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["pid"], *pid);
  EXPECT_EQ(runs[0]["cwd"], dir.path.string());
  // A space, braces and an empty argument must each arrive unchanged and as an argument of its
  // own.
  EXPECT_EQ(runs[0]["args"], nlohmann::json({"two words", "{password}", ""}));

  EXPECT_TRUE(listed(*pid, "地图编辑器"));
  EXPECT_TRUE(listed(currentProcessId(), "ostrakit-unit-tests"));
  ASSERT_EQ(processImagePath(*pid), exe);
  // Detached: the tool is not the shell's child.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(*pid), nullptr, WNOHANG), -1);

  // Another spelling of the same file has the same identity; another file does not.
  std::filesystem::create_symlink(exe, dir.path / "link");
  // Two empty results would also compare equal, so the identity must exist before the comparison
  // below means anything.
  ASSERT_TRUE(fileIdentity(exe));
  EXPECT_EQ(fileIdentity(dir.path / "link"), fileIdentity(exe));
  EXPECT_NE(fileIdentity(testToolBuild()), fileIdentity(exe));
  EXPECT_FALSE(fileIdentity(dir.path / "missing"));

  // 1 while the tool runs; the same call gives 0 further down, once it has exited.
  EXPECT_EQ(askProcessToClose(*pid), 1);
  EXPECT_EQ(waitProcessesExit({*pid}, std::chrono::seconds(5)), 0u);
  EXPECT_FALSE(processImagePath(*pid));
  EXPECT_EQ(askProcessToClose(*pid), 0);
  // A pid that is gone gives noAccess as well, so this result does not prove that a process still
  // exists.
  EXPECT_EQ(terminateProcess(*pid), terminateResult::noAccess);
}

TEST(Process, ToolThatIgnoresTheCloseIsEndedByForce) {
  scratchDir dir;
  const auto exe = installTestTool(dir.path, "hung");
  processReaper reaper;
  // Declared outside the block because the pid is needed after the flag is gone again.
  std::expected<std::uint32_t, startFailure> pid;
  {
    // The tool gets its copy of the environment at its start, so the flag may go right after it
    // and does not reach tools started later.
    envFlag ignore("OSTRAKIT_TESTTOOL_IGNORE_CLOSE");
    pid = startProcess(exe, {});
  }
  ASSERT_TRUE(pid);
  reaper.pids.push_back(*pid);
  ASSERT_EQ(waitToolRuns(exe).size(), 1u);
  EXPECT_EQ(askProcessToClose(*pid), 1);
  // The result counts the processes still running when the time is up: one here, as the tool
  // ignored the request.
  EXPECT_EQ(waitProcessesExit({*pid}, std::chrono::milliseconds(500)), 1u);
  EXPECT_EQ(terminateProcess(*pid), terminateResult::ended);
  // Pid 0 in the list does not count as running: with the tool ended the result is 0, not 1.
  EXPECT_EQ(waitProcessesExit({*pid, 0}, std::chrono::seconds(5)), 0u);
}

TEST(Process, StartFailuresTellAFileThatIsNoProgram) {
  scratchDir dir;
  const auto write = [&](const char* name, const std::string& bytes, bool executable) {
    const auto p = dir.path / name;
    // The temporary stream closes at the end of this statement. Linux refuses to execute a file
    // that is still open for writing, which would hide the failure wanted here.
    std::ofstream(p, std::ios::binary) << bytes;
    if (executable) std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  };
  struct row {
    std::filesystem::path file;
    bool notAProgram;
  };
  // Damaged bytes with execute permission and plain text without it both count as no program. A
  // missing file fails too, but must not be reported that way.
  const row rows[] = {
      {write("damaged", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(200, '\x5a'), true), true},
      {write("plain.txt", "not a program", false), true},
      {dir.path / "missing", false},
  };
  for (const auto& r : rows) {
    const auto pid = startProcess(r.file, {"x"});
    ASSERT_FALSE(pid) << r.file;
    EXPECT_EQ(pid.error().notAProgram, r.notAProgram) << r.file << ": " << pid.error().text;
    EXPECT_FALSE(pid.error().text.empty());
  }
  // A working folder that does not exist fails the start too.
  const auto pid = startProcess(installTestTool(dir.path, "t"), {}, {.workDir = dir.path / "gone"});
  ASSERT_FALSE(pid);
  // The program itself is intact here, so the failure must not be blamed on it.
  EXPECT_FALSE(pid.error().notAProgram);
}
