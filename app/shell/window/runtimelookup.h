// Which web view runtime the window uses, decided before anything is loaded:
//   1. the folder in WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (the environment
//      set-up puts the fixed runtime there); a present but empty variable
//      asks for an installed runtime;
//   2. the administrators' policy BrowserExecutableFolder for this program;
//   3. the fixed runtime folder beside the executable;
//   A fixed folder is loaded from only when `unsignedReason` finds its
//   engine DLL and browser executable signed; one that is not is skipped
//   (told to `skipped`) and the next source is tried.
//   4. an installed (Evergreen) runtime from EdgeUpdate's client state,
//      trusted as the system installed it:
//      stable, beta, dev, canary (reversed when
//      WEBVIEW2_RELEASE_CHANNEL_PREFERENCE is 1), machine-wide before
//      per-user, at least version 86.0.616.0, with the engine DLL present.
// The probes are handed in, so the order is tested without a registry.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class regRoot { machine, user };  // HKLM (32-bit view), HKCU

struct runtimeProbes {
  std::function<std::optional<std::string>(std::string_view name)> env;
  std::function<std::optional<std::string>(regRoot root, std::string_view key, std::string_view value)> regString;
  std::function<bool(const std::string& path)> isFile;
  std::function<std::optional<std::string>()> fixedRuntimeDir;
  // Why a fixed folder's files may not be loaded (their code signatures), or
  // nothing when they may; empty: every folder may.
  std::function<std::optional<std::string>(const std::string& folder, const std::string& dll)> unsignedReason;
  // Told each fixed folder skipped for its signatures: "SOURCE FOLDER: reason".
  std::function<void(const std::string&)> skipped;
  std::string exeDir;   // Windows form: "C:\Program Files\Ostrakit"
  std::string exeName;  // "Ostrakit.exe"
  std::string arch = "x64";
};

struct runtimeChoice {
  bool fixed = false;   // a fixed-version folder (runtime type 1), else installed (0)
  std::string folder;   // the runtime's folder
  std::string dll;      // its engine DLL, which the loader loads
  std::string source;   // how it was found, for the diagnostic log
  std::string version;  // installed runtimes: their version; empty for fixed ones
};

// The runtime to load, or why there is none.
std::expected<runtimeChoice, std::string> chooseRuntime(const runtimeProbes& probes);

// Compares dotted four-part versions numerically; a missing part counts as 0.
int compareVersions(std::string_view a, std::string_view b);
