// Sealing a secret so that only the same user account can read it back:
// DPAPI under the user's logon credentials on Windows (seal_win.cpp), a
// libsodium secretbox under a per-user key file on Linux (seal_linux.cpp).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Seals `secret` (any bytes) into an opaque blob. `keyDir` is the per-user
// data folder: a platform that keeps its own key keeps it there, creating the
// folder and the key at the first seal; DPAPI needs no folder and ignores it.
// The error is the system's text of what failed.
std::expected<std::string, std::string> sealSecret(std::string_view secret, const std::filesystem::path& keyDir);

// Whether `name` is the temporary name under which a new key is written in
// `keyDir` before it takes the key's name. Always false where the platform
// keeps no key file of its own.
bool isStagedKeyName(std::string_view name);

// The bytes sealed into `blob` by sealSecret under the same user's key, or
// the system's text of why they cannot be read back (another account's seal,
// a damaged blob, no key).
std::expected<std::string, std::string> unsealSecret(std::string_view blob, const std::filesystem::path& keyDir);
