/*
 * Puts a script named xdg-open on the PATH that records its arguments, points the session bus at a
 * socket that does not exist, and checks that revealInFileManager then passes on the folder of the
 * requested file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/reveal.h"

namespace fs = std::filesystem;

// Without a file manager on the session bus, the folder opens with xdg-open.
TEST(RevealInFileManager, FallsBackToOpeningTheFolder) {
  const fs::path dir = fs::temp_directory_path() / "ostrakit-reveal-test";
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  const fs::path record = dir / "args.txt";
  {
    std::ofstream s(dir / "bin" / "xdg-open");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
  }
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = oldBus ? oldBus : "";
  // Placed first, so the script is found before an installed xdg-open.
  setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);

  revealInFileManager(dir / "logs" / "update_debug.log");
  // The script runs as a process of its own, so its record is awaited for up to 5 s (100 times 50
  // ms).
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  setenv("PATH", oldPath.c_str(), 1);
  if (oldBus) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::ifstream in(record);
  std::stringstream got;
  got << in.rdbuf();
  // One line means one argument: the folder, not the log file in it.
  EXPECT_EQ(got.str(), (dir / "logs").string() + "\n");
  fs::remove_all(dir);
}
