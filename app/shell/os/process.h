// Processes of the machine, at the level the shell needs them: list them,
// read a process's program file, tell whether two paths name one file, ask a
// process to close, end it, wait for processes to end, and start programs.
//
// Windows: toolhelp snapshots, QueryFullProcessImageNameW, the by-handle file
// index, WM_CLOSE to the process's visible top-level windows, TerminateProcess,
// CreateProcessW and ShellExecuteW "runas". Linux: /proc, readlink of
// /proc/PID/exe, st_dev/st_ino, SIGTERM, SIGKILL and fork/exec without a shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct processEntry {
  std::uint32_t pid = 0;
  // The file name of the process's program (no folder), UTF-8, as the system
  // lists it: toolhelp's ExeFile on Windows; on Linux the name of the file
  // that /proc/PID/exe names, or the kernel's short name when that link
  // cannot be read (other users' processes, kernel threads).
  std::string exeName;
};

// Every process of the machine in the system's order; nothing when the list
// cannot be taken at all.
std::optional<std::vector<processEntry>> processSnapshot();
// processSnapshot, empty when it fails.
std::vector<processEntry> listProcesses();

// How many of `processes` run a program file named `name` (no folder), letter
// case aside as the system's file names go (lowerText).
int processCountByName(const std::vector<processEntry>& processes, std::string_view name);
// The same over every process of the machine.
int processCountByName(std::string_view name);

// The full path of the process's program file; nothing when the process cannot
// be opened for querying or the query fails.
std::optional<std::filesystem::path> processImagePath(std::uint32_t pid);

// The shell's own process id.
std::uint32_t currentProcessId();

// What makes a file the same file under any spelling of its path: the volume
// serial number and file index on Windows, the device and inode on Linux.
struct fileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const fileId&) const = default;
};

// The identity of the file at `path`; nothing when it cannot be read.
std::optional<fileId> fileIdentity(const std::filesystem::path& path);

// Asks the process politely to close: Windows posts WM_CLOSE to each of its
// visible top-level windows (hidden ones are not asked); Linux sends SIGTERM.
// Returns how many requests were delivered (windows asked; 1 or 0 on Linux).
int askProcessToClose(std::uint32_t pid);

enum class terminateResult {
  noAccess,  // the process could not be opened for ending (gone, or not ours)
  refused,   // it was opened, but the system refused to end it
  ended,     // the end was delivered (Windows: exit code 1; Linux: SIGKILL)
};
terminateResult terminateProcess(std::uint32_t pid);

// Waits up to `limit` for the processes to end, looking every 200 ms. Ids that
// cannot be opened for waiting are left out. Returns how many still run.
std::size_t waitProcessesExit(const std::vector<std::uint32_t>& pids, std::chrono::milliseconds limit);

// How a started program ended: its exit code and, for a failure (a non-zero
// exit included), the error's text.
struct programOutcome {
  std::uint32_t exitCode = 0;
  std::optional<std::string> error;
};

// A started program: waiting for its end (runs on a task of its own), and
// ending it at once, upon which the wait returns.
struct programWaiter {
  programWaiter() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, programWaiter> && std::is_invocable_r_v<programOutcome, F&>)
  programWaiter(F waitFn, std::function<void()> endFn = {}) : wait(std::move(waitFn)), end(std::move(endFn)) {}
  programOutcome operator()() const { return wait(); }
  std::function<programOutcome()> wait;
  std::function<void()> end;  // empty when the program cannot be ended
};

// How a start failed.
struct startFailure {
  std::uint32_t code = 0;  // the system's error number (GetLastError / errno)
  std::string text;        // the system's text for it
  // The file is no program the system can run (Linux: not executable, or not
  // a format the kernel runs); on Windows the text tells it.
  bool notAProgram = false;
};

struct startOptions {
  std::filesystem::path workDir;  // empty: the shell's own working folder
  bool noWindow = false;          // Windows: CREATE_NO_WINDOW
};

// Starts `program` with `args` (argv[1..]; the program path is argv[0])
// directly, without a shell, detached: the shell does not wait for it and
// keeps no link to it (on Linux it is not the shell's child and gets a session
// of its own). Returns its process id.
std::expected<std::uint32_t, startFailure> startProcess(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        const startOptions& options = {});

// Starts `program` through the system's elevation prompt (Windows: ShellExecuteW
// with "runas", `args` quoted into one text exactly as startProcess quotes
// them, a normal window). Fails with the code the system gave (ShellExecuteW's
// result 0..32 when refused or declined). Linux has no such prompt for
// programs: it fails with code 0.
std::expected<void, startFailure> startElevated(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& workDir);
