// Bytes as text and fresh bytes, all from libsodium (linked on both
// platforms): base64, hexadecimal, random bytes from the system's generator
// and a comparison that takes the same time wherever the texts differ.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string base64Text(std::string_view bytes);

// The bytes of standard padded base64; nothing unless all of `text` is one.
std::optional<std::string> base64Bytes(std::string_view text);

// The bytes of the whole groups before the first fault of `text` (all of them
// when it is valid); line breaks are skipped and a padded group ends the text.
std::string base64BytesPrefix(std::string_view text);

// Lower-case hexadecimal, two digits a byte.
std::string hexText(std::string_view bytes);

// `size` bytes from the system's cryptographic generator.
void randomBytes(void* out, std::size_t size);

// `bytes` random bytes as lower-case hexadecimal (temporary names, keys).
std::string randomHex(std::size_t bytes);

// The BLAKE2b digest of `text`, `bytes` long (16 to 64), as lower-case
// hexadecimal: a short name that stands for a longer text.
std::string digestHex(std::string_view text, std::size_t bytes);

// Equal texts, compared in time that depends only on their length.
bool sameBytes(std::string_view a, std::string_view b);
