// The remote version policy: the start gate read from "/Verification/gm.txt"
// on the configuration server. A build below `open` refuses to run; a build
// below `update1` must update from `update2` or quit.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The first "key=" followed by ASCII digits anywhere in the text (not only at
// a line start, so "reopen=5" counts for "open"), as a 64-bit number; a run
// too long for it counts as the largest one. Nothing when there is no match.
std::optional<long long> policyNumber(std::string_view text, std::string_view key);

// The first "key=" followed by non-blank characters, trimmed of white space;
// empty when there is no match.
std::string policyWord(std::string_view text, std::string_view key);

// GET base + "/Verification/gm.txt?t=<unix seconds>": the whole body, or the
// error (the transport's, "HTTP <status>", or the body's read error).
std::expected<std::string, std::string> fetchVerifyTxt(
    std::string_view base, std::chrono::milliseconds timeout = std::chrono::seconds(15));

enum class policyAction { run, refuse, askUpdate };

// What the policy says about this build, decided from the fetched text alone.
struct policyVerdict {
  policyAction action = policyAction::run;
  std::vector<std::string> logLines;  // update-log lines, written before the box
  std::string boxText, boxTitle;      // refuse: the notice; askUpdate: the question
  unsigned boxFlags = 0;
  int exitCode = 0;                   // refuse only
  long long update1 = 0;
  std::string update2;
};

policyVerdict decideVersionPolicy(const std::expected<std::string, std::string>& fetched, long long buildVersion);

// What carrying out a verdict touches, so that it can run with fakes.
struct policyEffects {
  std::function<void(const std::string&)> log;                                         // one update-log line
  std::function<int(const std::string&, const std::string&, unsigned)> box;            // message box
  std::function<void(int)> exit;                                                       // ends the process
  std::function<void(const std::string& url, long long required)> update;              // the self-update
};

// Writes the verdict's lines, shows its box and ends the process where the
// verdict says so; returns only when start-up may go on.
void carryOutVerdict(const policyVerdict& verdict, const policyEffects& fx);

// The start gate's fetch from the configuration server; any thread may run it,
// so the rest of the start can get ready while it is under way.
std::expected<std::string, std::string> fetchVersionPolicy();

// The start gate with its fetch made: decides and carries out with the real
// log, boxes and exit, on the main thread, before anything is shown. Returns
// only when this build may run; otherwise it ends the process itself, and
// `beforeBox` runs first of all it shows (the start takes its still hidden
// window away there).
void applyVersionPolicy(const std::expected<std::string, std::string>& fetched,
                        std::function<void()> beforeBox = {});
