// The points ledger and the figures of the points overview.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sqlite_store.h"

namespace devserver {

// The backend's points rules. The check-in cycle repeats every `bonusDay`
// days; its last day pays `bonusPoints`, the other days `basePoints`, and the
// day a streak reaches `milestoneDay` pays `milestonePoints` on top.
struct pointsRules {
  int basePoints = 10;
  int bonusDay = 7;
  int bonusPoints = 50;
  int milestoneDay = 30;
  int milestonePoints = 100;
  int toolUseTimes = 3;   // different tools to use per day
  int toolUsePoints = 5;  // points per newly used tool, up to toolUseTimes a day
  int newUserGift = 100;
  int registerReward = 20;  // per invitee, paid once the platform confirms them
  int ledgerRows = 20;      // entries in the overview
};
inline constexpr pointsRules kPointsRules{};

// Points paid for the check-in that makes the streak `day` days long (day >= 1).
int checkinPointsForStreakDay(int day);

// Appends a ledger entry and returns the balance after it. `type` is one of
// the ledger types the page names: checkin, refer, redeem, shop, adjust, task,
// gift, tool, recharge.
std::expected<int64_t, std::string> addLedgerEntry(sqlTxn &tx, int64_t userId, std::string_view type, int64_t points,
                                                   std::string_view remark, int64_t now);

std::expected<int64_t, std::string> pointsBalance(sqlTxn &tx, int64_t userId);

// Length of the check-in streak: ending today when today is checked, else
// ending yesterday (0 when yesterday was missed too).
struct streakInfo {
  bool checkedToday = false;
  int consecutiveDays = 0;
};
std::expected<streakInfo, std::string> checkinStreak(sqlTxn &tx, int64_t userId, int64_t now);

// The `data` of /api/points: balance, totals, check-in, daily tasks and the
// latest ledger entries, newest first.
std::expected<nlohmann::json, std::string> pointsOverview(sqlTxn &tx, int64_t userId, int64_t now);

}  // namespace devserver
