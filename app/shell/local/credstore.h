// The credential store: the remembered login of the current user in
// "cred.json" in the per-user data folder. The account name is kept as typed;
// the password only as a seal (local/seal.h) that no other user account can
// open. The page saves and loads it through /app/cred/save and /app/cred/load;
// the tool launch reads it with loadCred.
//
// Every function takes the store's folder, so tests can point it anywhere; an
// empty folder means the store has no location. Log lines hold lengths, the
// system account name and the administrator flag, never the typed name or
// the password.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct httpRequest;
struct httpResponse;

// The content of the credential file.
struct credData {
  std::string username;      // as the page sent it (trimmed there)
  std::string passwordSeal;  // base64 of the sealed password's UTF-8 bytes
};

// The file text: two-space indentation, `username` then `password_seal`,
// `<` `>` `&` written as \u003c \u003e \u0026, no line feed at the end.
std::string credFileText(const credData& cred);

// Reads the file text: a JSON object whose keys, where present, are texts
// (null reads as empty). Nothing when it is not such an object.
std::optional<credData> parseCredData(std::string_view text);

// The store's folder: the per-user data folder, or empty when the user has no
// application-data folder.
std::filesystem::path credStoreDir();

// "cred.json" in the store's folder.
std::filesystem::path credFilePath(const std::filesystem::path& dir);

// Whether `name` is a temporary name a save writes in the store's folder:
// "cred.json." + 16 lowercase hexadecimal digits + ".tmp", or the seal's for a
// new key (local/seal.h).
bool isStagedCredName(std::string_view name);

using credLogger = std::function<void(std::string_view line)>;

// /app/cred/load: {"password":…,"username":…}, both empty unless the whole
// read (file, format, seal) succeeds. Logs one line.
nlohmann::json credLoadReply(const std::filesystem::path& dir, const credLogger& log);

// /app/cred/save with the request body {username, password, remember}:
// {"ok":true} or {"msg":…,"ok":false}. Forgets the stored login when
// remember is false or the password empty. The new file is written whole to
// a temporary file of this save's own before it replaces the old one, so
// concurrent saves never mix and a reader sees the old file or a new one.
// A save first removes the temporary files that killed saves left in the
// folder more than an hour ago.
nlohmann::json credSaveReply(std::string_view body, const std::filesystem::path& dir, const credLogger& log);

struct storedLogin {
  std::string username;
  std::string password;
};

// The remembered login, read as /app/cred/load reads it but without a log
// line; nothing when any step fails.
std::optional<storedLogin> loadCred(const std::filesystem::path& dir);
std::optional<storedLogin> loadCred();

void handleCredLoad(const httpRequest& req, httpResponse& res);
void handleCredSave(const httpRequest& req, httpResponse& res);
