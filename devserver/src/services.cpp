/*
 * Carries out the account services on the store: check-in, tool-use task, recharge, redemption,
 * referrals, votes, suggestions, online time and notices. Apart from seedServices, the functions
 * that touch the database work inside the caller's sqlTxn and do not commit, so after an error the
 * caller must drop the transaction to undo the steps already made. Points change through
 * addLedgerEntry, next to the row that justifies them. Where a payment must happen once, a
 * conditional UPDATE decides and its row count says whether to pay. A redemption that breaks a
 * rule comes back as a refusal inside the result, not as an error.
 */
#include "services.h"

#include <sodium.h>

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "points.h"
#include "seed.h"
#include "timeutil.h"
#include "tools.h"

namespace devserver {

namespace {

// Carries an error over to a function whose expected holds another value type. Call it only after
// r tested false, since error() on a result with a value is undefined.
template <class T>
std::unexpected<std::string> failed(const std::expected<T, std::string> &r) {
  return std::unexpected(r.error());
}

// Length in code points of valid UTF-8 (each broken byte counts once).
size_t charCount(std::string_view s) {
  // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 marks the continuation of
  // a character. 地图 is six bytes, four of them continuations, so it counts as 2.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Returns a view into the caller's text, so that text must outlive the result. Text made of blanks
// alone gives an empty view. The full-width space is not removed.
std::string_view trimmedView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A daily limit of 0, as for cq2vell_5, means no limit. The last field has to be a key of the tool
// catalogue, or creditRedeemedUses fails the redemption with an error.
constexpr redeemItem kRedeemItems[] = {
    {"drop_rate_10", "爆率调整 · 10次使用", 100, 10, 3, "drop_rate"},
    {"vell_map_1", "传奇地图转Vell · 1次使用", 20, 1, 5, "vell_map"},
    {"cq2vell_5", "Vell版本转换工具 · 5次使用", 80, 5, 0, "cq2vell"},
    {"map_editor_20", "地图编辑器 · 20次使用", 150, 20, 1, "map_editor"},
};

}  // namespace

// ---------- check-in and the tool-use task ----------

std::expected<checkinResult, std::string> doCheckin(sqlTxn &tx, int64_t userId, int64_t now) {
  auto streak = checkinStreak(tx, userId, now);
  if (!streak) return failed(streak);
  checkinResult r;
  if (streak->checkedToday) {
    r.already = true;
    r.consecutiveDays = streak->consecutiveDays;
    return r;
  }
  // Today is not checked yet, so the streak counts the days up to yesterday. Six such days make
  // this the 7th, the last day of the cycle, which pays 50 by the rules; after a missed day it is
  // 0 + 1 = 1, which pays 10.
  r.consecutiveDays = streak->consecutiveDays + 1;
  r.points = checkinPointsForStreakDay(r.consecutiveDays);
  auto ins = tx.exec("INSERT INTO checkins (user_id, day, points, at) VALUES (?, ?, ?, ?)",
                     {userId, localDay(now), static_cast<int64_t>(r.points), localDateTime(now)});
  if (!ins) return failed(ins);
  auto balance = addLedgerEntry(tx, userId, "checkin", r.points, fmt::format("连签第 {} 天", r.consecutiveDays), now);
  if (!balance) return failed(balance);
  r.balance = *balance;
  return r;
}

// Run this after the use has been added to tool_uses in the same transaction: the first use of a
// tool is recognised by a count of exactly 1, and a count of 0 pays nothing. With a limit of 3,
// the first use of a fourth tool gives distinct = 4 and pays nothing either. That caps the task at
// 3 × 5 = 15 points a day.
std::expected<int, std::string> payToolUseTask(sqlTxn &tx, int64_t userId, std::string_view toolKey, int64_t now) {
  const pointsRules &rules = kPointsRules;
  const std::string day = localDay(now);
  // Different tools used today, and how often this one was (this use included).
  auto seen = tx.query(
      "SELECT COUNT(DISTINCT tool_key), COALESCE(SUM(tool_key = ?), 0) FROM tool_uses WHERE user_id = ? AND day = ?",
      {std::string(toolKey), userId, day});
  if (!seen) return failed(seen);
  const int64_t distinct = seen->front().integer(0);
  const bool firstUse = seen->front().integer(1) == 1;
  if (!firstUse || distinct > rules.toolUseTimes) return 0;
  auto name = toolName(toolKey);
  auto b = addLedgerEntry(tx, userId, "task", rules.toolUsePoints,
                          fmt::format("今日使用新工具: {}", name ? *name : std::string(toolKey)), now);
  if (!b) return failed(b);
  return rules.toolUsePoints;
}

// ---------- recharge ----------

std::optional<int64_t> rechargeAmountFen(const nlohmann::json &amount) {
  // Takes a JSON number or a numeric string in yuan and returns whole fen, or nullopt for anything
  // it refuses. 10.5 and "10.5" both give 1050.
  double yuan = 0;
  if (amount.is_number())
    yuan = amount.get<double>();
  else if (amount.is_string()) {
    const std::string &s = amount.get_ref<const std::string &>();
    char *end = nullptr;
    yuan = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "10元" leaves end short of the full
    // length and is refused. An empty string would otherwise pass this comparison.
    if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // NaN is false in both range comparisons and would slip through without isfinite. strtod does
  // accept the text "nan".
  if (!std::isfinite(yuan) || yuan < 1 || yuan > 5000) return std::nullopt;
  const double fen = yuan * 100;
  const int64_t whole = std::llround(fen);
  // Binary fractions rarely hit a whole fen: 19.99 × 100 comes out just below 1999, and the
  // tolerance accepts it. 10.555 gives 1055.5, which is half a fen from the rounded value and is
  // refused.
  if (std::fabs(fen - static_cast<double>(whole)) > 1e-6) return std::nullopt;  // finer than a fen
  return whole;
}

// Records the order without crediting anything; the points are fixed here and paid by
// payRechargeOrder. Halves round up: 1055 fen gives (10550 + 50) / 100 = 106 points. The amount is
// taken as given, so it should come from rechargeAmountFen.
std::expected<rechargeOrder, std::string> createRechargeOrder(sqlTxn &tx, int64_t userId, int64_t amountFen,
                                                              std::string_view channel, int64_t now) {
  rechargeOrder o;
  o.userId = userId;
  o.amountFen = amountFen;
  // amount × 10 rounded to the nearest point: 10.5 yuan is 105 points.
  o.points = (amountFen * kPointsPerYuan + 50) / 100;
  o.channel = std::string(channel);
  // Six random bytes become 12 hex digits after the time, which keeps orders made in the same
  // second apart.
  unsigned char rnd[6];
  randombytes_buf(rnd, sizeof rnd);
  o.orderNo = fmt::format("RC{}{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", now, rnd[0], rnd[1], rnd[2], rnd[3], rnd[4], rnd[5]);
  auto ins = tx.exec(
      "INSERT INTO recharge_orders (order_no, user_id, amount_fen, points, channel, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      {o.orderNo, userId, o.amountFen, o.points, o.channel, localDateTime(now)});
  if (!ins) return failed(ins);
  return o;
}

std::expected<std::optional<rechargeOrder>, std::string> findRechargeOrder(sqlTxn &tx, std::string_view orderNo) {
  auto rows = tx.query("SELECT order_no, user_id, amount_fen, points, channel, paid FROM recharge_orders WHERE order_no = ?",
                       {std::string(orderNo)});
  if (!rows) return failed(rows);
  if (rows->empty()) return std::optional<rechargeOrder>{};
  const sqlRow &r = rows->front();
  // The braces fill the fields by position, so the column order of the SELECT has to match the
  // order of the fields in rechargeOrder.
  return rechargeOrder{r.text(0), r.integer(1), r.integer(2), r.integer(3), r.text(4), r.integer(5) != 0};
}

// Returns an empty optional for an unknown order. An order already paid comes back as it is,
// without a second credit, so a repeated payment message does no harm.
std::expected<std::optional<rechargeOrder>, std::string> payRechargeOrder(sqlTxn &tx, std::string_view orderNo,
                                                                          int64_t now) {
  auto order = findRechargeOrder(tx, orderNo);
  if (!order || !*order || (*order)->paid) return order;
  // The update decides: of two concurrent payments only one changes the row.
  auto upd = tx.exec("UPDATE recharge_orders SET paid = 1, paid_at = ? WHERE order_no = ? AND paid = 0",
                     {localDateTime(now), std::string(orderNo)});
  if (!upd) return failed(upd);
  // A count of 0 means that another payment changed the row after the lookup above. The order is
  // then still reported as paid, but the points are not credited again.
  if (*upd == 1) {
    const rechargeOrder &o = **order;
    auto b = addLedgerEntry(tx, o.userId, "recharge", o.points,
                            fmt::format("充值 ¥{}.{:02} ({})", o.amountFen / 100, o.amountFen % 100,
                                        o.channel == "wechat" ? "微信支付" : "支付宝"),
                            now);
    if (!b) return failed(b);
  }
  (*order)->paid = true;
  return order;
}

// ---------- redemption ----------

std::span<const redeemItem> redeemItems() { return kRedeemItems; }

// All refusals come before the first write, so a refused request leaves the database as it was.
// They are tested in the order item, quantity, daily limit, balance, and the first that applies is
// the one reported.
std::expected<redeemResult, std::string> redeem(sqlTxn &tx, int64_t userId, std::string_view itemKey, int64_t qty,
                                                int64_t now) {
  redeemResult r;
  const redeemItem *item = nullptr;
  for (const auto &i : kRedeemItems)
    if (i.itemKey == itemKey) item = &i;
  if (!item) {
    r.refused = redeemRefusal::unknownItem;
    return r;
  }
  // The upper bound also keeps the products below small: the dearest item costs 150 × 100 = 15000
  // points at most.
  if (qty < 1 || qty > 100) {
    r.refused = redeemRefusal::badQuantity;
    return r;
  }
  const std::string day = localDay(now);
  if (item->dailyLimit > 0) {
    auto today = tx.query("SELECT COALESCE(SUM(qty), 0) FROM redemptions WHERE user_id = ? AND item_key = ? AND day = ?",
                          {userId, std::string(itemKey), day});
    if (!today) return failed(today);
    // The request is taken whole or not at all. With a limit of 3 and 2 redeemed today, asking for
    // 2 makes 4 and is refused, although 1 would still fit.
    if (today->front().integer(0) + qty > item->dailyLimit) {
      r.refused = redeemRefusal::dailyLimit;
      return r;
    }
  }
  auto balance = pointsBalance(tx, userId);
  if (!balance) return failed(balance);
  const int64_t cost = item->costPoints * qty;
  if (*balance < cost) {
    r.refused = redeemRefusal::notEnoughPoints;
    r.balance = *balance;
    return r;
  }
  auto ins = tx.exec("INSERT INTO redemptions (user_id, item_key, qty, day, at) VALUES (?, ?, ?, ?, ?)",
                     {userId, std::string(itemKey), qty, day, localDateTime(now)});
  if (!ins) return failed(ins);
  // Row, uses and charge belong together. Three units of vell_map_1 add 3 uses and a ledger entry
  // of -60. An error in the later steps leaves the earlier ones in the transaction, so it must not
  // be committed.
  r.quotaGained = item->quotaPerUnit * qty;
  if (auto q = creditRedeemedUses(tx, userId, item->toolKey, r.quotaGained); !q) return std::unexpected(q.error());
  auto after = addLedgerEntry(tx, userId, "redeem", -cost, fmt::format("兑换 {} × {}", item->name, qty), now);
  if (!after) return failed(after);
  r.balance = *after;
  return r;
}

std::expected<void, std::string> creditRedeemedUses(sqlTxn &tx, int64_t userId, std::string_view toolKey,
                                                    int64_t uses) {
  const seedTool *t = findSeedTool(toolKey);
  if (!t) return std::unexpected(fmt::format("no tool {} in the catalogue", toolKey));
  if (auto q = creditToolQuota(tx, userId, *t, uses); !q) return std::unexpected(q.error());
  return {};
}

// ---------- referrals ----------

std::expected<nlohmann::json, std::string> referralOverview(sqlTxn &tx, const userRecord &user) {
  // The count covers all invitees while the list below stops at 50, so the two can differ.
  // total_points sums the refer entries that setInviteeStatus writes.
  auto count = tx.query("SELECT COUNT(*) FROM users WHERE inviter_id = ?", {user.id});
  if (!count) return failed(count);
  auto earned = tx.query("SELECT COALESCE(SUM(points), 0) FROM points_ledger WHERE user_id = ? AND type = 'refer'",
                         {user.id});
  if (!earned) return failed(earned);
  // The LEFT JOIN keeps invitees that have no status row yet, and COALESCE turns their missing
  // values into 0.
  auto rows = tx.query(
      "SELECT u.username, COALESCE(s.is_signed, 0), COALESCE(s.zone_count, 0), COALESCE(s.rewarded, 0), u.bound_at "
      "FROM users u LEFT JOIN invitee_status s ON s.user_id = u.id "
      "WHERE u.inviter_id = ? ORDER BY u.bound_at DESC, u.id DESC LIMIT 50",
      {user.id});
  if (!rows) return failed(rows);
  nlohmann::json invitees = nlohmann::json::array();
  for (const auto &r : *rows)
    invitees.push_back({{"username", r.text(0)},
                        {"is_signed", r.integer(1) != 0},
                        {"zone_count", r.integer(2)},
                        {"rewarded", r.integer(3) != 0},
                        {"bound_at", r.text(4)}});
  return nlohmann::json{{"code", user.inviteCode},
                        {"invitee_count", count->front().integer(0)},
                        {"total_points", earned->front().integer(0)},
                        {"register_reward", kPointsRules.registerReward},
                        {"has_inviter", user.inviterId != 0},
                        {"invitees", std::move(invitees)}};
}

// Stores the latest status and pays the inviter once, when the invitee is signed up and has at
// least one zone. The upsert leaves rewarded untouched, so an invitee who drops out and qualifies
// again does not earn a second reward.
std::expected<void, std::string> setInviteeStatus(sqlTxn &tx, int64_t inviteeId, bool signedUp, int zoneCount,
                                                  int64_t now) {
  auto up = tx.exec(
      "INSERT INTO invitee_status (user_id, is_signed, zone_count) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET is_signed = excluded.is_signed, zone_count = excluded.zone_count",
      {inviteeId, static_cast<int64_t>(signedUp), static_cast<int64_t>(zoneCount)});
  if (!up) return failed(up);
  if (!signedUp || zoneCount < 1) return {};
  // Despite the variable's name, this is the invitee's own record; the account to be paid is its
  // inviterId.
  auto inviter = findUserById(tx, inviteeId);
  if (!inviter) return failed(inviter);
  // Leaves before rewarded is set, so a call made after an inviter has been bound can still pay.
  if (!*inviter || (*inviter)->inviterId == 0) return {};
  auto mark = tx.exec("UPDATE invitee_status SET rewarded = 1 WHERE user_id = ? AND rewarded = 0", {inviteeId});
  if (!mark) return failed(mark);
  if (*mark == 1) {
    auto b = addLedgerEntry(tx, (*inviter)->inviterId, "refer", kPointsRules.registerReward,
                            fmt::format("邀请 {} 达成条件", (*inviter)->username), now);
    if (!b) return failed(b);
  }
  return {};
}

// ---------- votes and suggestions ----------

std::optional<std::string> toolName(std::string_view toolKey) {
  if (const seedTool *t = findSeedTool(toolKey)) return std::string(t->name);
  return std::nullopt;
}

// tools lists the whole catalogue with sort counting from 1, while votes and my hold just the
// tools that have rows. A reader has to take a missing key as no votes.
std::expected<nlohmann::json, std::string> feedbackOverview(sqlTxn &tx, int64_t userId) {
  nlohmann::json tools = nlohmann::json::array();
  int sort = 0;
  for (const seedTool &t : seedTools())
    tools.push_back({{"tool_key", t.key},
                     {"name", t.name},
                     {"description", t.description},
                     {"category", t.category},
                     {"sort", ++sort}});
  auto counts = tx.query("SELECT tool_key, SUM(vote = 1), SUM(vote = 2) FROM tool_votes GROUP BY tool_key");
  if (!counts) return failed(counts);
  nlohmann::json votes = nlohmann::json::object();
  for (const auto &r : *counts) votes[r.text(0)] = {{"up", r.integer(1)}, {"down", r.integer(2)}};
  auto mine = tx.query("SELECT tool_key, vote FROM tool_votes WHERE user_id = ?", {userId});
  if (!mine) return failed(mine);
  nlohmann::json my = nlohmann::json::object();
  for (const auto &r : *mine) my[r.text(0)] = r.integer(1);
  return nlohmann::json{{"tools", std::move(tools)}, {"votes", std::move(votes)}, {"my", std::move(my)}};
}

// Keeps one row per user and tool, so a new vote replaces the old one. The caller passes 1 for up
// or 2 for down; feedbackOverview counts these two values.
std::expected<void, std::string> castVote(sqlTxn &tx, int64_t userId, std::string_view toolKey, int vote,
                                          int64_t now) {
  auto r = tx.exec(
      "INSERT INTO tool_votes (user_id, tool_key, vote, at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id, tool_key) DO UPDATE SET vote = excluded.vote, at = excluded.at",
      {userId, std::string(toolKey), static_cast<int64_t>(vote), localDateTime(now)});
  if (!r) return failed(r);
  return {};
}

// Returns the message for the first rule broken, or nullopt when the text can be stored. Lengths
// are taken after trimming, and the content is counted in characters: five Chinese characters
// pass, though they are 15 bytes.
std::optional<std::string> checkSuggestion(std::string_view content, std::string_view qq) {
  const size_t n = charCount(trimmedView(content));
  if (n < 5) return "留言内容至少 5 个字";
  if (n > 500) return "留言内容最多 500 字";
  qq = trimmedView(qq);
  // The length tests come first so that qq[0] is not read from an empty view. A leading 0 is
  // refused.
  bool digits = qq.size() >= 5 && qq.size() <= 15 && qq[0] >= '1' && qq[0] <= '9';
  for (char c : qq) digits = digits && c >= '0' && c <= '9';
  if (!digits) return "QQ号格式不正确（5-15位数字）";
  return std::nullopt;
}

// Does not apply the rules of checkSuggestion, so call that first; the trimming is repeated
// because the check only trims its own views. The tool's name is stored with the text, with the
// key in its place for an unknown tool.
std::expected<void, std::string> addSuggestion(sqlTxn &tx, int64_t userId, std::string_view toolKey,
                                               std::string_view qq, std::string_view content, int64_t now) {
  auto name = toolName(toolKey);
  auto r = tx.exec(
      "INSERT INTO suggestions (user_id, tool_key, tool_name, qq, content, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      {userId, std::string(toolKey), name ? *name : std::string(toolKey), std::string(trimmedView(qq)),
       std::string(trimmedView(content)), localDateTime(now)});
  if (!r) return failed(r);
  return {};
}

std::expected<nlohmann::json, std::string> suggestionList(sqlTxn &tx) {
  auto rows = tx.query(
      "SELECT u.username, s.qq, s.tool_name, s.content, s.created_at FROM suggestions s "
      "JOIN users u ON u.id = s.user_id ORDER BY s.id DESC LIMIT 200");
  if (!rows) return failed(rows);
  nlohmann::json list = nlohmann::json::array();
  for (const auto &r : *rows)
    list.push_back({{"username", r.text(0)},
                    {"qq", r.text(1)},
                    {"tool_name", r.text(2)},
                    {"content", r.text(3)},
                    {"created_at", r.text(4)}});
  return nlohmann::json{{"list", std::move(list)}};
}

// ---------- online time and notices ----------

std::expected<int64_t, std::string> heartbeat(sqlTxn &tx, int64_t userId, int64_t now) {
  // Adds the time since the last beat if it is positive and within kBeatGapSeconds. With 500
  // seconds stored, a beat 30 seconds later gives 530 if the limit allows 30. A longer pause or a
  // clock set back adds nothing, but last_beat still moves to now, so the next beat counts from
  // there. The first beat stores 0.
  auto rows = tx.query("SELECT last_beat, online_seconds FROM online_time WHERE user_id = ?", {userId});
  if (!rows) return failed(rows);
  int64_t total = 0;
  if (!rows->empty()) {
    const int64_t gap = now - rows->front().integer(0);
    total = rows->front().integer(1) + (gap > 0 && gap <= kBeatGapSeconds ? gap : 0);
  }
  auto up = tx.exec(
      "INSERT INTO online_time (user_id, last_beat, online_seconds) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET last_beat = excluded.last_beat, online_seconds = excluded.online_seconds",
      {userId, now, total});
  if (!up) return failed(up);
  return total;
}

std::expected<int64_t, std::string> pushNotice(sqlTxn &tx, std::string_view content, std::string_view url,
                                               int64_t now) {
  auto r = tx.exec("INSERT INTO push_notices (content, url, created_at) VALUES (?, ?, ?)",
                   {std::string(content), std::string(url), localDateTime(now)});
  if (!r) return failed(r);
  // Has to be read before anything else is inserted, or it would name another row.
  return tx.lastInsertId();
}

std::expected<nlohmann::json, std::string> latestNotice(sqlTxn &tx) {
  auto rows = tx.query("SELECT id, content, created_at, url FROM push_notices ORDER BY id DESC LIMIT 1");
  if (!rows) return failed(rows);
  // No notice at all is JSON null, not an error. The url key is left out when a notice has no
  // link, here and in noticeList.
  if (rows->empty()) return nlohmann::json(nullptr);
  const sqlRow &r = rows->front();
  nlohmann::json j{{"id", r.integer(0)}, {"content", r.text(1)}, {"time", r.text(2)}};
  if (!r.text(3).empty()) j["url"] = r.text(3);
  return j;
}

std::expected<nlohmann::json, std::string> noticeList(sqlTxn &tx) {
  auto rows = tx.query("SELECT content, created_at, url FROM push_notices ORDER BY id DESC LIMIT 50");
  if (!rows) return failed(rows);
  nlohmann::json list = nlohmann::json::array();
  for (const auto &r : *rows) {
    nlohmann::json j{{"content", r.text(0)}, {"time", r.text(1)}};
    if (!r.text(2).empty()) j["url"] = r.text(2);
    list.push_back(std::move(j));
  }
  return list;
}

// ---------- seed ----------

std::expected<void, std::string> seedServices(sqliteStore &store, std::string_view demoUser) {
  {
    // Runs once per store, guarded by the mark in meta. The accounts are added first, outside the
    // large write transaction further down, because addUser takes the store itself. If a later
    // step fails, the next start finds these accounts and skips them.
    auto tx = store.begin(false);
    if (!tx) return std::unexpected(tx.error());
    auto done = tx.query("SELECT value FROM meta WHERE name = 'services_seeded'");
    if (!done) return failed(done);
    if (!done->empty()) return {};
  }
  // Invited accounts of the demo user, each with a password nobody knows.
  struct invitee {
    const char *name;
    bool signedUp;
    int zones;
  };
  const invitee invitees[] = {{"gm_friend_a", true, 3}, {"gm_friend_b", true, 0}, {"gm_friend_c", false, 0}};
  for (const invitee &i : invitees) {
    unsigned char rnd[16];
    randombytes_buf(rnd, sizeof rnd);
    std::string password;
    for (unsigned char c : rnd) password += fmt::format("{:02x}", c);
    bool exists = false;
    {
      auto tx = store.begin(false);
      if (!tx) return std::unexpected(tx.error());
      auto existing = passwordHashOf(tx, i.name);
      if (!existing) return failed(existing);
      exists = existing->has_value();
    }
    if (exists) continue;
    if (auto r = addUser(store, i.name, password, false); !r) return std::unexpected(r.error());
  }
  // Bindings, votes, suggestion, notice and mark share one transaction, so a failed run does not
  // commit some of them without the mark. If the demo user does not exist, just the notice and the
  // mark are written.
  auto tx = store.begin(true);
  if (!tx) return std::unexpected(tx.error());
  const int64_t now = unixNow();
  auto demo = findUserByName(tx, demoUser);
  if (!demo) return failed(demo);
  if (*demo) {
    for (const invitee &i : invitees) {
      auto u = findUserByName(tx, i.name);
      if (!u) return failed(u);
      if (!*u) continue;
      if ((*u)->inviterId == 0) {
        // Binding has to come before setInviteeStatus, which pays only when an inviter is known.
        // On a fresh store gm_friend_a, with 3 zones, earns the demo user 20 points; the other two
        // do not meet the condition.
        auto b = bindInviter(tx, **u, (*demo)->inviteCode, "", now);
        if (!b) return failed(b);
      }
      if (auto s = setInviteeStatus(tx, (*u)->id, i.signedUp, i.zones, now); !s) return s;
      // Their votes, so the ranking has an order on a fresh server.
      if (auto v = castVote(tx, (*u)->id, "map_editor", 1, now); !v) return v;
      // The first two friends vote up and the third down, so vell_map ends at 2 up and 1 down,
      // behind map_editor with 3 up.
      if (auto v = castVote(tx, (*u)->id, "vell_map", i.signedUp ? 1 : 2, now); !v) return v;
    }
    if (auto v = castVote(tx, (*demo)->id, "drop_rate", 1, now); !v) return v;
    if (auto s = addSuggestion(tx, (*demo)->id, "map_editor", "123456789", "希望地图编辑器支持批量替换图块。", now); !s)
      return s;
  }
  auto n = pushNotice(tx, "欢迎使用 Ostrakit!\n签到、推广与兑换都已开放。", "", now);
  if (!n) return failed(n);
  auto mark = tx.exec("INSERT OR REPLACE INTO meta (name, value) VALUES ('services_seeded', '1')");
  if (!mark) return failed(mark);
  if (auto c = tx.commit(); !c) return c;
  return {};
}

}  // namespace devserver
