// minisign signatures of update builds (Ed25519 over the file, or over its
// BLAKE2b-512 hash in the prehashed form), checked with libsodium. A valid
// signature needs the key id and both signatures to match: the one over the
// file and the one over the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

struct minisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// The public key from its base64 line, or from a whole .pub file (the line
// after "untrusted comment:"). The error says what is wrong with it.
std::expected<minisignKey, std::string> parseMinisignKey(std::string_view text);

// Checks `file` against the text of its .minisig file. Answers the trusted
// comment when the signature is valid, otherwise the reason it is not.
std::expected<std::string, std::string> verifyMinisign(const std::filesystem::path& file,
                                                       std::string_view signature, const minisignKey& key);
