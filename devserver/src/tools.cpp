#include "tools.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "timeutil.h"

namespace devserver {

namespace fs = std::filesystem;

const seedTool *findSeedTool(std::string_view key) {
  for (const seedTool &t : seedTools())
    if (t.key == key) return &t;
  return nullptr;
}

std::expected<int64_t, std::string> toolQuota(sqlTxn &tx, int64_t userId, const seedTool &t) {
  auto rows = tx.query("SELECT remaining FROM tool_quotas WHERE user_id = ? AND tool_key = ?",
                       {userId, std::string(t.key)});
  if (!rows) return std::unexpected(rows.error());
  return rows->empty() ? std::max(t.quota, 0) : rows->front().integer(0);
}

namespace {

std::expected<void, std::string> storeQuota(sqlTxn &tx, int64_t userId, const seedTool &t, int64_t remaining) {
  auto r = tx.exec(
      "INSERT INTO tool_quotas (user_id, tool_key, remaining) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id, tool_key) DO UPDATE SET remaining = excluded.remaining",
      {userId, std::string(t.key), remaining});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<int64_t, std::string> creditToolQuota(sqlTxn &tx, int64_t userId, const seedTool &t, int64_t uses) {
  auto now = toolQuota(tx, userId, t);
  if (!now) return std::unexpected(now.error());
  int64_t after = std::max<int64_t>(0, *now + uses);
  if (auto r = storeQuota(tx, userId, t, after); !r) return std::unexpected(r.error());
  return after;
}

std::expected<nlohmann::json, std::string> toolCatalogue(sqlTxn &tx, int64_t userId) {
  auto counts = tx.query("SELECT tool_key, COUNT(*) FROM tool_uses GROUP BY tool_key");
  if (!counts) return std::unexpected(counts.error());
  nlohmann::json tools = nlohmann::json::array();
  nlohmann::json quotas = nlohmann::json::object();
  for (const seedTool &t : seedTools()) {
    int64_t uses = t.baseUses;
    for (const auto &row : *counts)
      if (row.text(0) == t.key) uses += row.integer(1);
    tools.push_back({{"tool_key", t.key},
                     {"name", t.name},
                     {"category", t.category},
                     {"version", t.version},
                     {"description", t.description},
                     {"use_count", uses},
                     {"install_dir", t.installDir},
                     {"exe_path", t.exePath},
                     {"launch_args", t.launchArgs}});
    if (t.quota >= 0) {
      auto left = toolQuota(tx, userId, t);
      if (!left) return std::unexpected(left.error());
      quotas[std::string(t.key)] = *left;
    }
  }
  return nlohmann::json{{"tools", std::move(tools)}, {"quotas", std::move(quotas)}};
}

std::expected<void, std::string> recordToolUse(sqlTxn &tx, int64_t userId, const seedTool &t, int64_t now) {
  auto ins = tx.exec("INSERT INTO tool_uses (user_id, tool_key, day, at) VALUES (?, ?, ?, ?)",
                     {userId, std::string(t.key), localDay(now), localDateTime(now)});
  if (!ins) return std::unexpected(ins.error());
  if (t.quota < 0) return {};
  auto left = toolQuota(tx, userId, t);
  if (!left) return std::unexpected(left.error());
  if (*left > 0) return storeQuota(tx, userId, t, *left - 1);
  return {};
}

std::expected<fs::path, std::string> setToolVersion(const fs::path &dataDir, std::string_view key,
                                                    std::string_view version) {
  const seedTool *t = findSeedTool(key);
  if (!t) return std::unexpected(fmt::format("no tool {} in the catalogue", key));
  if (t->source != toolSource::conf)
    return std::unexpected(fmt::format("{} has no policy text (only conf tools have an update1)", key));
  if (version.empty() || version.find_first_of(" \t\r\n") != std::string_view::npos)
    return std::unexpected(std::string("the version must be one word"));
  fs::path policy = configRoot(dataDir) / "Verification" / (std::string(t->confName) + ".txt");
  std::ifstream in(policy, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {} (start the server once to seed it)", policy.string()));
  std::stringstream old;
  old << in.rdbuf();
  in.close();

  std::string out;
  bool replaced = false;
  std::string line;
  std::istringstream lines(old.str());
  while (std::getline(lines, line)) {
    std::string_view l = line;
    size_t lead = l.find_first_not_of(" \t");
    if (!replaced && lead != std::string_view::npos && l.substr(lead).starts_with("update1")) {
      out += fmt::format("update1={}\n", version);
      replaced = true;
    } else {
      out += line + "\n";
    }
  }
  if (!replaced) out = fmt::format("update1={}\n", version) + out;

  fs::path tmp = policy;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << out;
    o.close();
    if (!o) return std::unexpected(fmt::format("cannot write {}", tmp.string()));
  }
  std::error_code ec;
  fs::rename(tmp, policy, ec);
  if (ec) return std::unexpected(fmt::format("cannot replace {}: {}", policy.string(), ec.message()));
  return policy;
}

}  // namespace devserver
