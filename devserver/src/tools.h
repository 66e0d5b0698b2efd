// The tool catalogue as the backend serves it: the seed tools with their use
// counts, each account's remaining uses of metered tools, and the policy texts'
// versions that the set-tool-version command changes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "seed.h"
#include "sqlite_store.h"

namespace devserver {

// The seed tool with this key, or null.
const seedTool *findSeedTool(std::string_view key);

// The `data` of /api/tools for one account: `tools` (every catalogue tool with
// its use count over all accounts) and `quotas` (remaining uses of the metered
// tools).
std::expected<nlohmann::json, std::string> toolCatalogue(sqlTxn &tx, int64_t userId);

// Records one use of a catalogue tool by the account; a metered tool also loses
// one remaining use (never below 0).
std::expected<void, std::string> recordToolUse(sqlTxn &tx, int64_t userId, const seedTool &t, int64_t now);

// Remaining uses of a metered tool; a new account starts with the tool's quota.
std::expected<int64_t, std::string> toolQuota(sqlTxn &tx, int64_t userId, const seedTool &t);

// Adds uses to a metered tool's remaining uses (the redemption of points).
std::expected<int64_t, std::string> creditToolQuota(sqlTxn &tx, int64_t userId, const seedTool &t, int64_t uses);

// Sets `update1` of a conf tool's policy text in the data folder, keeping its
// other lines. Returns the policy file's path.
std::expected<std::filesystem::path, std::string> setToolVersion(const std::filesystem::path &dataDir,
                                                                std::string_view key, std::string_view version);

}  // namespace devserver
