// Accounts of the stand-in backend: users, argon2id passwords, bearer tokens,
// login records, preferences and invite binding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sqlite_store.h"

namespace devserver {

struct userRecord {
  int64_t id = 0;
  std::string username;
  bool isAdmin = false;
  std::string inviteCode;
  int64_t inviterId = 0;  // 0: no inviter
  std::string boundAt;
  std::string createdAt;
  bool invitePromptOff = false;
};

// How long a bearer token stays valid after login.
inline constexpr int64_t kTokenLifetimeSeconds = 30LL * 24 * 3600;

// The user members shared by the login reply and /api/me.
nlohmann::json userJson(const userRecord &u);

// Account names and passwords accepted by add-user and the seed settings.
// The reason is for the operator at the command line.
std::optional<std::string> checkNewUsername(std::string_view name);
std::optional<std::string> checkNewPassword(std::string_view password);

// argon2id in its encoded form ($argon2id$v=19$m=...,t=...,p=...$salt$hash).
std::expected<std::string, std::string> hashPassword(std::string_view password);
// Constant work whether or not `encoded` is a valid hash; an empty `encoded`
// verifies against a fixed dummy hash so unknown names cost as much as known ones.
bool verifyPassword(const std::string &encoded, std::string_view password);

// 32 random bytes as 64 lower-case hex digits.
std::string newToken();
// What the store keeps of a token: its SHA-256, hex.
std::string tokenHash(std::string_view token);

std::expected<std::optional<userRecord>, std::string> findUserByName(sqlTxn &tx, std::string_view name);
std::expected<std::optional<userRecord>, std::string> findUserById(sqlTxn &tx, int64_t id);
std::expected<std::optional<userRecord>, std::string> findUserByToken(sqlTxn &tx, std::string_view token, int64_t now);
// The stored password hash of a user name; nullopt when there is no such user.
std::expected<std::optional<std::string>, std::string> passwordHashOf(sqlTxn &tx, std::string_view name);

// Inserts a user with a fresh invite code and the new-user gift; returns its id.
std::expected<int64_t, std::string> createUser(sqlTxn &tx, std::string_view name, const std::string &passwordHash,
                                               bool isAdmin, int64_t now);

// Hashes the password and creates the account in one step (add-user, seeding).
// Fails with a readable reason when the name is taken or invalid.
std::expected<int64_t, std::string> addUser(sqliteStore &store, std::string_view name, std::string_view password,
                                            bool isAdmin);

// Issues a token for the user (expired tokens of the user are dropped first).
std::expected<std::string, std::string> issueToken(sqlTxn &tx, int64_t userId, int64_t now);

struct loginDetails {
  std::string clientVersion;
  std::string clientName;
  std::string machineGuid;
  std::string remoteAddr;
};
std::expected<void, std::string> recordLogin(sqlTxn &tx, int64_t userId, const loginDetails &d, int64_t now);
std::expected<int64_t, std::string> loginCount(sqlTxn &tx, int64_t userId);

enum class bindResult { bound, alreadyBound, unknownCode, ownCode, sameMachine };
// Binds `user` to the owner of `inviteCode` (trimmed, upper-cased here). A
// machine GUID that the inviter has logged in from refuses the binding, so one
// person cannot invite their own second account for the referral reward.
std::expected<bindResult, std::string> bindInviter(sqlTxn &tx, const userRecord &user, std::string_view inviteCode,
                                                   std::string_view machineGuid, int64_t now);

// Account preferences that the page may set, with their stored form "0"/"1".
std::expected<void, std::string> setPref(sqlTxn &tx, int64_t userId, std::string_view name, bool on);

// The text cut to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string clipUtf8(std::string_view s, size_t maxBytes);

}  // namespace devserver
