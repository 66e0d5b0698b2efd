/*
 * Keeps users' points as a ledger in which each row stores the balance after it, so the newest row
 * gives the current balance and a new entry builds on it. Check-in streaks are counted from the
 * stored days on demand, and the points for a streak day are computed from kPointsRules. The
 * overview combines these with ledger totals and today's tool uses into one JSON object. The
 * functions that touch the store run in the caller's transaction and leave the commit to the
 * caller.
 */
#include "points.h"

#include "timeutil.h"

namespace devserver {

// Days below 1 count as day 1. Multiples of bonusDay earn bonusPoints instead of basePoints, and
// the milestone is added on top, on that one day only. If bonusDay were 7 and milestoneDay 28, day
// 14 would give bonusPoints and day 28 bonusPoints + milestonePoints. bonusDay must not be 0.
int checkinPointsForStreakDay(int day) {
  const pointsRules &r = kPointsRules;
  if (day < 1) day = 1;
  int points = (day % r.bonusDay == 0) ? r.bonusPoints : r.basePoints;
  if (day == r.milestoneDay) points += r.milestonePoints;
  return points;
}

std::expected<int64_t, std::string> pointsBalance(sqlTxn &tx, int64_t userId) {
  // Ordered by id, not created_at, so the result follows insertion order whatever the clock did. A
  // user without entries has balance 0.
  auto rows = tx.query("SELECT balance_after FROM points_ledger WHERE user_id = ? ORDER BY id DESC LIMIT 1", {userId});
  if (!rows) return std::unexpected(rows.error());
  return rows->empty() ? 0 : rows->front().integer(0);
}

// Negative `points` are a spend. The balance is read and then written back in a new row, so both
// steps must share one transaction; an entry slipping in between would be lost from the running
// balance.
std::expected<int64_t, std::string> addLedgerEntry(sqlTxn &tx, int64_t userId, std::string_view type, int64_t points,
                                                   std::string_view remark, int64_t now) {
  auto balance = pointsBalance(tx, userId);
  if (!balance) return std::unexpected(balance.error());
  int64_t after = *balance + points;
  auto ins = tx.exec(
      "INSERT INTO points_ledger (user_id, type, points, balance_after, remark, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      {userId, std::string(type), points, after, std::string(remark), localDateTime(now)});
  if (!ins) return std::unexpected(ins.error());
  return after;
}

std::expected<streakInfo, std::string> checkinStreak(sqlTxn &tx, int64_t userId, int64_t now) {
  // A streak longer than a year and a bit is not looked at further.
  auto rows = tx.query("SELECT day FROM checkins WHERE user_id = ? ORDER BY day DESC LIMIT 400", {userId});
  if (!rows) return std::unexpected(rows.error());
  streakInfo s;
  std::string expect = localDay(now);
  size_t i = 0;
  if (!rows->empty() && rows->front().text(0) == expect) {
    s.checkedToday = true;
  } else {
    // A missing check-in today does not break the streak yet, so counting starts at yesterday.
    // With check-ins yesterday, the day before and four days ago, the result is 2 with
    // checkedToday false.
    expect = previousDay(expect);
  }
  // Stops at the first gap. It relies on one row per user and day: a repeated day would no longer
  // match `expect` and would end the count early.
  for (; i < rows->size() && (*rows)[i].text(0) == expect; ++i) {
    ++s.consecutiveDays;
    expect = previousDay(expect);
  }
  return s;
}

std::expected<nlohmann::json, std::string> pointsOverview(sqlTxn &tx, int64_t userId, int64_t now) {
  const pointsRules &r = kPointsRules;
  // The CASE yields NULL for rows of the other sign, which SUM skips, and COALESCE turns a sum
  // over nothing into 0. Entries of +10, +5 and -8 give 15 earned and 8 spent. An aggregate
  // without GROUP BY returns one row even for an empty ledger, which front() below depends on.
  auto totals = tx.query(
      "SELECT COALESCE(SUM(CASE WHEN points > 0 THEN points END), 0), "
      "       COALESCE(-SUM(CASE WHEN points < 0 THEN points END), 0) "
      "FROM points_ledger WHERE user_id = ?",
      {userId});
  if (!totals) return std::unexpected(totals.error());
  auto balance = pointsBalance(tx, userId);
  if (!balance) return std::unexpected(balance.error());
  auto streak = checkinStreak(tx, userId, now);
  if (!streak) return std::unexpected(streak.error());
  // Counts different tools, so using the same tool twice in a day counts once.
  auto used = tx.query("SELECT COUNT(DISTINCT tool_key) FROM tool_uses WHERE user_id = ? AND day = ?",
                       {userId, localDay(now)});
  if (!used) return std::unexpected(used.error());
  auto ledger = tx.query(
      "SELECT type, points, balance_after, remark, created_at FROM points_ledger "
      "WHERE user_id = ? ORDER BY id DESC LIMIT ?",
      {userId, static_cast<int64_t>(r.ledgerRows)});
  if (!ledger) return std::unexpected(ledger.error());

  nlohmann::json transactions = nlohmann::json::array();
  for (const auto &row : *ledger) {
    transactions.push_back({{"type", row.text(0)},
                            {"points", row.integer(1)},
                            {"balance_after", row.integer(2)},
                            {"remark", row.text(3)},
                            {"created_at", row.text(4)}});
  }
  // The next check-in extends the streak by one day, whether it is today's or tomorrow's.
  int next = checkinPointsForStreakDay(streak->consecutiveDays + 1);
  const sqlRow &t = totals->front();
  return nlohmann::json{
      {"balance", *balance},
      {"total_earned", t.integer(0)},
      {"total_spent", t.integer(1)},
      {"checkin",
       {{"checked_today", streak->checkedToday},
        {"consecutive_days", streak->consecutiveDays},
        {"bonus_day", r.bonusDay},
        {"base_points", r.basePoints},
        {"bonus_points", r.bonusPoints},
        {"milestone_day", r.milestoneDay},
        {"milestone_points", r.milestonePoints},
        {"tomorrow_points", next}}},
      {"tasks",
       {{"tool_use_times", r.toolUseTimes},
        {"tool_use_count", used->empty() ? 0 : used->front().integer(0)},
        {"tool_use_points", r.toolUsePoints}}},
      {"transactions", std::move(transactions)},
  };
}

}  // namespace devserver
