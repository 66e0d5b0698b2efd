// Where the shell keeps what belongs beside its program: the tool folders,
// the posters, the diagnostic and update logs and the self-update's staging
// file. A portable copy keeps them in its own folder; an installed copy
// whose folder it cannot write (a package under /usr, C:\Program Files)
// keeps them in the per-user data folder instead. The choice is made once,
// at the first call, and every room asks dataHome() for it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct dataHomeChoice {
  // Empty when the program's own folder is unknown.
  std::filesystem::path dir;
  // True: dir is the program's folder (the portable layout).
  bool besideProgram = true;
  // The system's package manager owns the program's files.
  bool packaged = false;
};

// The file a system package installs to say that it owns the program:
// <prefix>/share/ostrakit/package-managed, for a program in <prefix>/bin.
std::filesystem::path packageMarker(const std::filesystem::path& programDir);

// Whether a file can be created in `dir` (tried, not read from mode bits:
// that also holds for root and for read-only mounts).
bool folderWritable(const std::filesystem::path& dir);

// The decision from its facts: the program's folder (nothing when unknown),
// the per-user folder, and the two tests.
dataHomeChoice chooseDataHome(const std::optional<std::filesystem::path>& programDir,
                              const std::filesystem::path& perUserDir,
                              const std::function<bool(const std::filesystem::path&)>& isPackaged,
                              const std::function<bool(const std::filesystem::path&)>& writable);

// The process-wide choice, made at the first call.
const dataHomeChoice& dataHomeInfo();

// The folder for what the shell keeps beside its program, or nothing when
// the program's own folder is unknown.
std::optional<std::filesystem::path> dataHome();

// The diagnostic-log line, written once after the start-up line, that names
// a per-user folder; empty for the portable layout, whose logs beside the
// program already say where it keeps everything.
std::string dataHomeLine(const dataHomeChoice& c);
