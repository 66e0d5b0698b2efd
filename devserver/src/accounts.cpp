/*
 * Stores accounts, passwords, tokens and invite bindings in SQL tables. Functions that take a
 * sqlTxn work inside the caller's transaction and leave the commit to it; only addUser opens and
 * commits its own. At login the caller fetches the hash with passwordHashOf, runs verifyPassword
 * outside any transaction, then in a second one finds the user, may bind an inviter, records the
 * login and issues a token. Database errors come back as the unexpected string, while a missing
 * user is a successful result holding an empty optional.
 */
#include "accounts.h"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "points.h"
#include "timeutil.h"

namespace devserver {

namespace {

// argon2id cost: two passes over 19 MiB, one lane (the common minimum
// recommendation for interactive logins).
constexpr uint32_t kArgonPasses = 2;
// argon2 takes its memory cost in KiB: 19 * 1024 = 19456. An encoded hash carries its own costs
// and salt, so a change here affects new hashes only and stored ones still verify.
constexpr uint32_t kArgonMemoryKiB = 19 * 1024;
constexpr uint32_t kArgonLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// Invite codes avoid letters and digits that read alike (0/O, 1/I/L).
constexpr std::string_view kInviteAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// The alphabet has 31 characters, so eight of them give 31^8, about 8.5 * 10^11 codes; createUser
// still checks each one for a clash.
constexpr size_t kInviteLength = 8;

// userFromRow reads these columns by position, so the order here and its indexes 0 to 7 must
// change together. The query must name the users table u. An account with no invite_prompt_off row
// gets '0' from the COALESCE.
constexpr const char *kUserColumns =
    "u.id, u.username, u.is_admin, u.invite_code, u.inviter_id, u.bound_at, u.created_at, "
    "COALESCE((SELECT value FROM user_prefs p WHERE p.user_id = u.id AND p.name = 'invite_prompt_off'), '0')";

userRecord userFromRow(const sqlRow &r) {
  userRecord u;
  u.id = r.integer(0);
  u.username = r.text(1);
  u.isAdmin = r.integer(2) != 0;
  u.inviteCode = r.text(3);
  u.inviterId = r.integer(4);
  u.boundAt = r.text(5);
  u.createdAt = r.text(6);
  u.invitePromptOff = r.text(7) == "1";
  return u;
}

// `where` is pasted into the SQL text, so it must be fixed text from this code; values from
// outside go through `binds`. It may begin with a JOIN, as in findUserByToken.
std::expected<std::optional<userRecord>, std::string> oneUser(sqlTxn &tx, const std::string &where,
                                                              const std::vector<sqlValue> &binds) {
  auto rows = tx.query(fmt::format("SELECT {} FROM users u {}", kUserColumns, where), binds);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<userRecord>{};
  return userFromRow(rows->front());
}

// sodium_bin2hex writes two digits per byte and a closing NUL, so 32 bytes need a buffer of 65;
// the NUL is then dropped to leave 64 digits.
std::string toHex(const unsigned char *p, size_t n) {
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), p, n);
  hex.pop_back();
  return hex;
}

// randombytes_uniform picks each index without the bias that a plain remainder by 31 would bring.
std::string newInviteCode() {
  std::string code;
  for (size_t i = 0; i < kInviteLength; ++i)
    code.push_back(kInviteAlphabet[randombytes_uniform(static_cast<uint32_t>(kInviteAlphabet.size()))]);
  return code;
}

// Made once per process, on first use, through hashPassword, so it has the same cost as a newly
// stored hash. If hashing fails the string stays empty, and verifyPassword then refuses.
const std::string &dummyHash() {
  static const std::string h = [] {
    auto r = hashPassword("ostrakit-devserver timing equaliser");
    return r ? *r : std::string();
  }();
  return h;
}

std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// inviterId is reduced to has_inviter, so the client never learns which account invited it from
// this reply.
nlohmann::json userJson(const userRecord &u) {
  return {
      {"user_id", u.id},
      {"username", u.username},
      {"is_admin", u.isAdmin},
      {"invite_prompt_off", u.invitePromptOff},
      {"invite_code", u.inviteCode},
      {"has_inviter", u.inviterId != 0},
      {"created_at", u.createdAt},
  };
}

std::optional<std::string> checkNewUsername(std::string_view name) {
  if (name.empty()) return "the user name is empty";
  if (name.size() > 64) return "the user name is longer than 64 bytes";
  if (trimmed(name) != name) return "the user name begins or ends with white space";
  // The unsigned char matters: as signed values, the bytes of UTF-8 text from 0x80 up would be
  // negative and count as control characters.
  if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return "the user name contains control characters";
  return std::nullopt;
}

std::optional<std::string> checkNewPassword(std::string_view password) {
  if (password.size() < 6) return "the password is shorter than 6 characters";
  if (password.size() > 256) return "the password is longer than 256 bytes";
  return std::nullopt;
}

std::expected<std::string, std::string> hashPassword(std::string_view password) {
  unsigned char salt[kSaltBytes];
  randombytes_buf(salt, sizeof salt);
  std::string encoded(argon2_encodedlen(kArgonPasses, kArgonMemoryKiB, kArgonLanes, kSaltBytes, kHashBytes,
                                        Argon2_id),
                      '\0');
  int rc = argon2id_hash_encoded(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(), password.size(), salt,
                                 sizeof salt, kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return std::unexpected(fmt::format("argon2id: {}", argon2_error_message(rc)));
  // argon2_encodedlen counts the closing NUL, which must not become part of the stored text.
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

bool verifyPassword(const std::string &encoded, std::string_view password) {
  const std::string &h = encoded.empty() ? dummyHash() : encoded;
  if (h.empty()) return false;
  bool ok = argon2id_verify(h.c_str(), password.data(), password.size()) == ARGON2_OK;
  // An empty `encoded` fails even if the password happens to match the dummy hash.
  return ok && !encoded.empty();
}

std::string newToken() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  return toHex(raw, sizeof raw);
}

// Hashes the hex text of the token, not its raw 32 bytes. Without a salt the same token gives the
// same digest, which lets findUserByToken look it up by equality.
std::string tokenHash(std::string_view token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(token.data()), token.size());
  return toHex(digest, sizeof digest);
}

std::expected<std::optional<userRecord>, std::string> findUserByName(sqlTxn &tx, std::string_view name) {
  return oneUser(tx, "WHERE u.username = ?", {std::string(name)});
}

std::expected<std::optional<userRecord>, std::string> findUserById(sqlTxn &tx, int64_t id) {
  return oneUser(tx, "WHERE u.id = ?", {id});
}

std::expected<std::optional<userRecord>, std::string> findUserByToken(sqlTxn &tx, std::string_view token,
                                                                      int64_t now) {
  // A token whose expires_at equals `now` is already expired, matching the <= in issueToken's
  // clean-up.
  return oneUser(tx, "JOIN tokens t ON t.user_id = u.id WHERE t.token_hash = ? AND t.expires_at > ?",
                 {tokenHash(token), now});
}

std::expected<std::optional<std::string>, std::string> passwordHashOf(sqlTxn &tx, std::string_view name) {
  auto rows = tx.query("SELECT password_hash FROM users WHERE username = ?", {std::string(name)});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{rows->front().text(0)};
}

std::expected<int64_t, std::string> createUser(sqlTxn &tx, std::string_view name, const std::string &passwordHash,
                                               bool isAdmin, int64_t now) {
  std::string code;
  for (int attempt = 0;; ++attempt) {
    code = newInviteCode();
    auto taken = tx.query("SELECT 1 FROM users WHERE invite_code = ?", {code});
    if (!taken) return std::unexpected(taken.error());
    if (taken->empty()) break;
    // Attempts count from 0, so it gives up after 22 taken codes (0 to 21).
    if (attempt > 20) return std::unexpected(std::string("no free invite code found"));
  }
  auto ins = tx.exec(
      "INSERT INTO users (username, password_hash, is_admin, invite_code, created_at) VALUES (?, ?, ?, ?, ?)",
      {std::string(name), passwordHash, static_cast<int64_t>(isAdmin ? 1 : 0), code, localDateTime(now)});
  if (!ins) return std::unexpected(ins.error());
  // Read the id before the ledger entry is added, since a further insert could change it.
  int64_t id = tx.lastInsertId();
  if (auto g = addLedgerEntry(tx, id, "gift", kPointsRules.newUserGift, "新用户注册赠送", now); !g)
    return std::unexpected(g.error());
  return id;
}

std::expected<int64_t, std::string> addUser(sqliteStore &store, std::string_view name, std::string_view password,
                                            bool isAdmin) {
  if (auto why = checkNewUsername(name)) return std::unexpected(*why);
  if (auto why = checkNewPassword(password)) return std::unexpected(*why);
  auto hash = hashPassword(password);  // slow: done before taking the store's lock
  if (!hash) return std::unexpected(hash.error());
  // The name check and the insert share this transaction, and an early return below leaves it
  // uncommitted.
  auto tx = store.begin(true);
  if (!tx) return std::unexpected(tx.error());
  auto existing = passwordHashOf(tx, name);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::unexpected(fmt::format("the user {} already exists", name));
  auto id = createUser(tx, name, *hash, isAdmin, unixNow());
  if (!id) return std::unexpected(id.error());
  if (auto c = tx.commit(); !c) return std::unexpected(c.error());
  return *id;
}

// Only the user's expired tokens are deleted, so earlier logins that are still valid keep working.
// The plain token exists only in the return value; the table gets its hash.
std::expected<std::string, std::string> issueToken(sqlTxn &tx, int64_t userId, int64_t now) {
  if (auto d = tx.exec("DELETE FROM tokens WHERE user_id = ? AND expires_at <= ?", {userId, now}); !d)
    return std::unexpected(d.error());
  std::string token = newToken();
  auto ins = tx.exec("INSERT INTO tokens (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
                     {tokenHash(token), userId, now, now + kTokenLifetimeSeconds});
  if (!ins) return std::unexpected(ins.error());
  return token;
}

// These rows feed loginCount and bindInviter's machine check. Login must count before it records,
// or a first login would count as 1 and its invite code would be ignored.
std::expected<void, std::string> recordLogin(sqlTxn &tx, int64_t userId, const loginDetails &d, int64_t now) {
  auto ins = tx.exec(
      "INSERT INTO login_records (user_id, at, client_version, client_name, machine_guid, remote_addr) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {userId, localDateTime(now), d.clientVersion, d.clientName, d.machineGuid, d.remoteAddr});
  if (!ins) return std::unexpected(ins.error());
  return {};
}

std::expected<int64_t, std::string> loginCount(sqlTxn &tx, int64_t userId) {
  auto rows = tx.query("SELECT COUNT(*) FROM login_records WHERE user_id = ?", {userId});
  if (!rows) return std::unexpected(rows.error());
  return rows->empty() ? 0 : rows->front().integer(0);
}

std::expected<bindResult, std::string> bindInviter(sqlTxn &tx, const userRecord &user, std::string_view inviteCode,
                                                   std::string_view machineGuid, int64_t now) {
  if (user.inviterId != 0) return bindResult::alreadyBound;
  std::string code = trimmed(inviteCode);
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
  auto rows = tx.query("SELECT id FROM users WHERE invite_code = ?", {code});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return bindResult::unknownCode;
  int64_t inviterId = rows->front().integer(0);
  if (inviterId == user.id) return bindResult::ownCode;
  // Without a GUID there is nothing to compare, so this check is skipped.
  if (!machineGuid.empty()) {
    auto shared = tx.query("SELECT 1 FROM login_records WHERE user_id = ? AND machine_guid = ? LIMIT 1",
                           {inviterId, std::string(machineGuid)});
    if (!shared) return std::unexpected(shared.error());
    if (!shared->empty()) return bindResult::sameMachine;
  }
  // `user` may have been read earlier, so the IS NULL condition decides: an inviter already set is
  // not overwritten, and an update that changes no row is reported as alreadyBound.
  auto upd = tx.exec("UPDATE users SET inviter_id = ?, bound_at = ? WHERE id = ? AND inviter_id IS NULL",
                     {inviterId, localDateTime(now), user.id});
  if (!upd) return std::unexpected(upd.error());
  return *upd == 1 ? bindResult::bound : bindResult::alreadyBound;
}

// The upsert needs a unique key on (user_id, name). userFromRow treats only "1" as on.
std::expected<void, std::string> setPref(sqlTxn &tx, int64_t userId, std::string_view name, bool on) {
  auto r = tx.exec(
      "INSERT INTO user_prefs (user_id, name, value) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id, name) DO UPDATE SET value = excluded.value",
      {userId, std::string(name), std::string(on ? "1" : "0")});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string clipUtf8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  // s[n] is the first byte to be cut off. While it is a continuation byte (10xxxxxx) the cut moves
  // back to the start of that character: "a账" is 61 E8 B4 A6, and with maxBytes 2 n goes from 2 to
  // 1, leaving "a".
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

}  // namespace devserver
