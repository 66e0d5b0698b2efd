// The fixed-version web view runtime that the environment set-up unpacks
// beside the executable ("Microsoft.WebView2.FixedVersionRuntime.*"). The
// runtime loader uses it when no folder is named in the environment; the
// environment bootstrap looks for it before and after unpacking.
#pragma once

#include <filesystem>
#include <optional>

// The runtime folder inside `folder`: of the entries whose names begin with
// "Microsoft.WebView2.FixedVersionRuntime." (letter case as written), in
// ascending order of name, the first that holds "msedgewebview2.exe" or
// "msedge.exe" as a file. Nothing when there is none.
std::optional<std::filesystem::path> fixedRuntimeDirIn(const std::filesystem::path& folder);

// The same, in the folder of the running executable.
std::optional<std::filesystem::path> fixedRuntimeDir();
