// The development servers' test tool (devserver/testtool) as a real process
// for the shell's tests: copied under a chosen name into a folder, started,
// and read back through the ".runs" file it writes beside itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/paths.h"
#include "os/process.h"

#ifndef OSTRAKIT_TESTTOOL
#define OSTRAKIT_TESTTOOL OSTRAKIT_TESTTOOL_FOR_TESTS
#endif

// A fresh folder under the system's temporary folder, removed at the end.
struct scratchDir {
  std::filesystem::path path;
  explicit scratchDir(const std::string& tag = "ostrakit") {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~scratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A tool folder of its own inside the shell folder (the test program's),
// named as the page names it (`dir`), removed at the end.
struct toolFolder {
  std::string dir;
  std::filesystem::path path;
  toolFolder() {
    std::random_device rd;
    dir = "test-tools/t" + std::to_string(rd());
    path = *shellDir() / pathFromText(dir);
  }
  ~toolFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline std::filesystem::path testToolBuild() { return std::filesystem::path(OSTRAKIT_TESTTOOL); }

// Copies the test tool to `dir / name` (executable) and returns that path.
inline std::filesystem::path installTestTool(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  const auto to = dir / pathFromText(name);
  std::filesystem::copy_file(testToolBuild(), to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  return to;
}

// The runs the tool at `exe` has recorded: {"pid","cwd","args"} each.
inline std::vector<nlohmann::json> toolRuns(const std::filesystem::path& exe) {
  std::vector<nlohmann::json> out;
  auto runsFile = exe;
  runsFile += ".runs";
  std::ifstream in(runsFile, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
  return out;
}

// Waits up to 10 s until the tool at `exe` has recorded `count` runs.
inline std::vector<nlohmann::json> waitToolRuns(const std::filesystem::path& exe, std::size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto runs = toolRuns(exe);
    if (runs.size() >= count || std::chrono::steady_clock::now() > deadline) return runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ends the processes still running at the end of a test.
struct processReaper {
  std::vector<std::uint32_t> pids;
  ~processReaper() {
    for (const auto pid : pids) terminateProcess(pid);
    waitProcessesExit(pids, std::chrono::seconds(5));
  }
};
