// The account services of the stand-in backend: check-in, the day's tool-use
// task, recharge orders and their simulated payment, redemption, referrals,
// votes and suggestions, online time and pushed notices. Each rule runs inside
// the caller's transaction, so a request changes everything or nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts.h"
#include "sqlite_store.h"

namespace devserver {

// ---------- check-in and the tool-use task ----------

struct checkinResult {
  bool already = false;  // today was already checked: nothing changed
  int points = 0;
  int consecutiveDays = 0;
  int64_t balance = 0;
};
std::expected<checkinResult, std::string> doCheckin(sqlTxn &tx, int64_t userId, int64_t now);

// The day's tool-use task, for a use of `toolKey` that is already recorded in
// tool_uses: the first use of each of the day's first `toolUseTimes` different
// tools pays `toolUsePoints` (ledger type "task"). Returns the points paid (0
// or toolUsePoints). The tool-use route calls it in its own transaction.
std::expected<int, std::string> payToolUseTask(sqlTxn &tx, int64_t userId, std::string_view toolKey, int64_t now);

// ---------- recharge ----------

inline constexpr int kPointsPerYuan = 10;

struct rechargeOrder {
  std::string orderNo;
  int64_t userId = 0;
  int64_t amountFen = 0;
  int64_t points = 0;
  std::string channel;
  bool paid = false;
};
// An amount in yuan (1 to 5000, at most two decimals) as fen; nothing otherwise.
std::optional<int64_t> rechargeAmountFen(const nlohmann::json &amount);
std::expected<rechargeOrder, std::string> createRechargeOrder(sqlTxn &tx, int64_t userId, int64_t amountFen,
                                                              std::string_view channel, int64_t now);
std::expected<std::optional<rechargeOrder>, std::string> findRechargeOrder(sqlTxn &tx, std::string_view orderNo);
// Marks the order paid and credits its points, once: an order already paid is
// returned unchanged. Nothing when there is no such order.
std::expected<std::optional<rechargeOrder>, std::string> payRechargeOrder(sqlTxn &tx, std::string_view orderNo,
                                                                          int64_t now);

// ---------- redemption ----------

struct redeemItem {
  std::string_view itemKey;
  std::string_view name;
  int costPoints;
  int quotaPerUnit;
  int dailyLimit;  // 0: no limit
  std::string_view toolKey;
};
std::span<const redeemItem> redeemItems();

enum class redeemRefusal { unknownItem, badQuantity, dailyLimit, notEnoughPoints };
struct redeemResult {
  std::optional<redeemRefusal> refused;
  int64_t quotaGained = 0;
  int64_t balance = 0;
};
std::expected<redeemResult, std::string> redeem(sqlTxn &tx, int64_t userId, std::string_view itemKey, int64_t qty,
                                                int64_t now);
// Adds uses bought with points to the account's uses of a tool. The one place
// redemption touches the tool quotas.
std::expected<void, std::string> creditRedeemedUses(sqlTxn &tx, int64_t userId, std::string_view toolKey,
                                                    int64_t uses);

// ---------- referrals ----------

std::expected<nlohmann::json, std::string> referralOverview(sqlTxn &tx, const userRecord &user);
// The platform's report on an invited account; a first report that it signed
// and installed a zone pays the inviter `registerReward` (ledger type "refer").
std::expected<void, std::string> setInviteeStatus(sqlTxn &tx, int64_t inviteeId, bool signedUp, int zoneCount,
                                                  int64_t now);

// ---------- votes and suggestions ----------

std::expected<nlohmann::json, std::string> feedbackOverview(sqlTxn &tx, int64_t userId);
// A second vote on the same tool replaces the first.
std::expected<void, std::string> castVote(sqlTxn &tx, int64_t userId, std::string_view toolKey, int vote,
                                          int64_t now);
// Nothing when the text or the QQ number breaks the rules; the reason otherwise.
std::optional<std::string> checkSuggestion(std::string_view content, std::string_view qq);
std::expected<void, std::string> addSuggestion(sqlTxn &tx, int64_t userId, std::string_view toolKey,
                                               std::string_view qq, std::string_view content, int64_t now);
std::expected<nlohmann::json, std::string> suggestionList(sqlTxn &tx);
// The tool catalogue's name of a key; nothing for an unknown key.
std::optional<std::string> toolName(std::string_view toolKey);

// ---------- online time and notices ----------

// Beats further apart than this count as a new session: the gap is not online.
inline constexpr int64_t kBeatGapSeconds = 6 * 60;
std::expected<int64_t, std::string> heartbeat(sqlTxn &tx, int64_t userId, int64_t now);

std::expected<int64_t, std::string> pushNotice(sqlTxn &tx, std::string_view content, std::string_view url,
                                               int64_t now);
// {id, content, time, url} of the newest notice; null when there is none.
std::expected<nlohmann::json, std::string> latestNotice(sqlTxn &tx);
// The newest 50, newest first, without ids.
std::expected<nlohmann::json, std::string> noticeList(sqlTxn &tx);

// Fills a fresh store with the data every view shows: invitees of the demo
// account, votes, a suggestion and a welcome notice. Runs once per store.
std::expected<void, std::string> seedServices(sqliteStore &store, std::string_view demoUser);

}  // namespace devserver
