// Running copies of a tool: finding them by path, asking them to close,
// ending them, and the launch gate, a three-second memory of the last
// verdict per tool path that the launch route consults. The shell's own
// process never counts as a copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Process ids in the order of the process list.
using instanceList = std::vector<std::uint32_t>;

// One file under two spellings: the cleaned texts are equal (without case on
// Windows), or else both file identities can be read and are equal (short
// names, other letter case, links, mapped folders).
bool sameFile(std::string_view a, std::string_view b);

// The copies of the tool at `toolPath` (absolute, cleaned): processes other
// than the shell whose program file name equals the tool's without case and
// whose program file is the same file. Image paths are read only for
// processes whose name matched, identities only when the texts differ.
instanceList runningInstances(std::string_view toolPath);

// The processes whose program path is `toolPath` by text alone (samePath),
// whatever their name; used before a tool's file is replaced.
instanceList runningPIDsByPath(std::string_view toolPath);

// Asks every visible top-level window of the process to close (Linux: the
// polite signal). Returns how many were asked.
int postCloseToWindows(std::uint32_t pid);

// Waits up to `limit`, looking every 200 ms; returns how many still run.
std::size_t waitPidsExit(const instanceList& pids, std::chrono::milliseconds limit);

// Asks the copies to close, waits up to `limit`, ends the survivors by force
// and waits up to 5 s more. Returns the copies still running after that.
instanceList closeInstances(std::string_view toolPath, const instanceList& pids, std::chrono::milliseconds limit);

// How the launch route's "close" ended: no copy runs any more, or some
// survived both the polite close and the forced end.
enum class closeOutcome { closed, stuck };
closeOutcome closeRunningByAction(std::string_view toolPath);

// Ends each process by force, with no close request and no waiting. Returns
// how many ends were delivered.
int killPIDs(const instanceList& pids);


// Process ids as the log lines print them: "[12 34]".
std::string pidListText(const instanceList& pids);

struct launchVerdict {
  std::chrono::steady_clock::time_point at;
  std::string why;  // "" or "running"
  bool pass = true; // true: no copy running
};

// The launch gate's table: one verdict per tool path (compared as the
// platform compares paths), reused for 3 s (strictly) after it was made.
// The lock is held across the scan, so concurrent checks are answered one
// after the other and the second reuses the first one's verdict.
class launchGateTable {
 public:
  using clock = std::chrono::steady_clock;
  using scanFn = std::function<std::size_t(std::string_view toolPath)>;
  explicit launchGateTable(scanFn scan) : scan_(std::move(scan)) {}
  launchVerdict check(std::string_view toolPath, clock::time_point now = clock::now());
  void markPassed(std::string_view toolPath, clock::time_point now = clock::now());

 private:
  scanFn scan_;
  std::mutex m_;
  std::map<std::string, launchVerdict> verdicts_;
};

inline constexpr std::chrono::seconds launchGateReuse{3};

// The shell's gate, scanning with runningInstances.
launchVerdict launchGate(std::string_view toolPath);
void markLaunchPassed(std::string_view toolPath);
