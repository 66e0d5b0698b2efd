// What a new data folder is filled with: the served file trees (policy texts,
// tool downloads) and the seed accounts; and the tool catalogue they follow.
#pragma once

#include <expected>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "options.h"
#include "sqlite_store.h"

namespace devserver {

// The build version of the development client; gm.txt lets exactly it start.
inline constexpr long long kDevClientVersion = 20261210;

// Where the file servers find their trees inside the data folder.
std::filesystem::path storeFile(const std::filesystem::path &dataDir);     // devserver.sqlite3
std::filesystem::path configRoot(const std::filesystem::path &dataDir);    // config/ (serves /Verification/...)
std::filesystem::path downloadRoot(const std::filesystem::path &dataDir);  // download/
std::filesystem::path siteRoot(const std::filesystem::path &dataDir);      // site/

enum class toolSource { conf, direct, files, browser };
enum class artifactKind { zip, exe };

// One tool of the catalogue. `conf` tools are fetched from the `update2` of the
// policy text `confName` (whose `update1` is `version`); `direct` tools from one
// fixed link on the download server or the tool site; `files` tools from
// several links, each stored under its own name; `browser` tools are fetched
// by the user's browser from the tool site's download page.
struct seedTool {
  std::string_view key;
  std::string_view name;
  std::string_view category;
  std::string_view description;
  std::string_view installDir;
  std::string_view exePath;
  std::string_view version;
  toolSource source;
  std::string_view confName;  // conf only
  artifactKind artifact;      // conf only: what update2 points at
  std::string_view launchArgs = "";  // argument template; {username} and {password} are filled in at launch
  int64_t baseUses = 0;              // uses counted before this data folder existed
  int quota = -1;                    // uses a new account starts with; -1: the tool is not metered
};

std::span<const seedTool> seedTools();

// The tool whose download is served damaged (its program cut short).
inline constexpr std::string_view kDamagedTool = "res_calc";

struct seedAddresses {
  std::string downloadBase;  // e.g. http://127.0.0.1:18088
  std::string toolPlatform = "linux";  // which build of the test tool the tools hold
};

// The test tool's program (devserver/testtool) for "linux" or "windows", as
// built with this server; a shell script that stands for it when that build
// is missing.
std::string testToolProgram(const std::string &platform, std::string_view name, std::string_view version);

// Creates every seed file that is missing; files already present (perhaps
// edited by hand) are left alone. Returns how many files were written.
std::expected<int, std::string> seedFiles(const std::filesystem::path &dataDir, const seedAddresses &addr);

// The exact text of gm.txt for a download server address.
std::string gmPolicyText(const std::string &downloadBase);
// The exact policy text of a conf tool.
std::string toolPolicyText(const seedTool &t, const std::string &downloadBase);
// Path on the download server that a conf tool's update2 names.
std::string toolArtifactPath(const seedTool &t);

// Creates the ordinary and the administrator seed account once per store.
std::expected<void, std::string> seedAccounts(sqliteStore &store, const serveOptions &o);

}  // namespace devserver
