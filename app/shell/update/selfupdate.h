// The self-update: replaces the running shell with a newer build and starts
// it. The new executable is downloaded beside the running one as
// ".update_new.exe", accepted only with a valid minisign signature by the
// build's update key, and moved into place by a short script that runs after
// this process has ended.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/datahome.h"
#include "progress/transfer.h"

// The smallest file accepted as a new build.
inline constexpr long long minUpdateSize = 102400;

// What the self-update touches, so that it can run with fakes.
struct selfUpdateSeams {
  std::function<std::optional<std::filesystem::path>()> exePath;
  // Where the running copy keeps its files; without it, beside the executable.
  // A copy whose program folder it cannot write (or that a package manager
  // owns) is never replaced: the user is told where the new version is.
  std::optional<dataHomeChoice> home;
  transferUi ui;
  std::chrono::milliseconds timeout{std::chrono::seconds(600)};
  std::function<void(const std::string&)> log;
  std::function<int(const std::string& text, const std::string& title, unsigned flags)> box;
  // The minisign public key (its base64 line); empty when the build has none.
  std::string publicKey;
  // The text of the signature file at `url` (the update address + ".minisig").
  std::function<std::expected<std::string, std::string>(const std::string& url)> fetchSignature;
  // Starts the detached script that moves `staging` over `exe` and starts it.
  std::function<std::optional<std::string>(const std::filesystem::path& staging, const std::filesystem::path& exe)>
      startSwap;
  // The running build's version, and the version the policy requires: the
  // signed build must name one at least `requiredVersion` and above
  // `buildVersion`, so no signed older build can replace a newer one.
  long long buildVersion = 0;
  long long requiredVersion = 0;
};

// The build version a signature's trusted comment names ("Ostrakit 20261211",
// as the signing step writes it: the product name, a blank, the version's
// digits, optionally followed by a blank and more text); nothing otherwise.
std::optional<long long> signedBuildVersion(std::string_view trustedComment);

// Runs the self-update from `url` and answers the exit code the process must
// end with: 0 once the script has taken over or after a cancel, 1 on any
// failure, each failure after its message box.
int runSelfUpdate(const std::string& url, const selfUpdateSeams& seams);

// The signature file's text: GET with a one-minute limit, status 200 only.
std::expected<std::string, std::string> fetchSignatureText(const std::string& url);

// Starts the platform's swap script hidden and detached (PowerShell on
// Windows, sh on Linux); the error's text when it cannot be started.
std::optional<std::string> startSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe);

// The self-update with the system's dialog, log, boxes and script; ends the process.
// `required` is the policy's update1: the new build must be at least that.
[[noreturn]] void doAutoUpdate(const std::string& url, long long required);
