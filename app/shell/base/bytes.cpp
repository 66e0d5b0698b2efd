/*
 * Turns bytes into base64 or hexadecimal text and back from base64, and supplies random bytes,
 * digests and a comparison, using libsodium. The encoders give libsodium a buffer with room for a
 * terminating zero and then cut that zero off. The tolerant decoder finds where the good text ends
 * and leaves the decoding itself to the strict one. Random names and digests are made as raw bytes
 * first and pass through the same hexadecimal encoder.
 */
#include "base/bytes.h"

#include <vector>

#include <sodium.h>

namespace {

void sodiumReady() {
  // Safe to call from any thread; it only does its work once.
  [[maybe_unused]] static const int once = sodium_init();
}

bool inAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64Text(std::string_view bytes) {
  sodiumReady();
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

std::optional<std::string> base64Bytes(std::string_view text) {
  sodiumReady();
  // Four characters carry three bytes, and the spare three cover a short last group: 8 characters
  // get 9 bytes of room, and `got` then cuts the text to its real length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t got = 0;
  // With no end pointer, libsodium fails on trailing characters it could not read, and with no
  // ignore list a line break is such a character.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &got, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(got);
  return out;
}

std::string base64BytesPrefix(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  // The whole groups of alphabet characters, then at most one padded group.
  std::size_t end = 0;
  while (end + 4 <= clean.size()) {
    const std::string_view g(clean.data() + end, 4);
    if (inAlphabet(g[0]) && inAlphabet(g[1]) && inAlphabet(g[2]) && inAlphabet(g[3])) {
      end += 4;
      continue;
    }
    const bool padded = inAlphabet(g[0]) && inAlphabet(g[1]) && g[3] == '=' && (g[2] == '=' || inAlphabet(g[2]));
    // The dereference holds because `end` covers only whole groups of alphabet characters, which
    // always decode.
    std::string whole = end ? *base64Bytes(std::string_view(clean.data(), end)) : std::string();
    // A padded group whose spare bits are not zero gives no bytes.
    if (padded)
      if (auto last = base64Bytes(g)) whole += *last;
    return whole;
  }
  // One to three characters left over are dropped: "QUJDRA" gives "ABC".
  return end ? *base64Bytes(std::string_view(clean.data(), end)) : std::string();
}

std::string hexText(std::string_view bytes) {
  sodiumReady();
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.pop_back();
  return out;
}

void randomBytes(void* out, std::size_t size) {
  sodiumReady();
  randombytes_buf(out, size);
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randomBytes(raw.data(), raw.size());
  return hexText(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

bool sameBytes(std::string_view a, std::string_view b) {
  // The sizes are compared first because sodium_memcmp reads the same number of bytes from both.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string digestHex(std::string_view text, std::size_t bytes) {
  sodiumReady();
  std::string out(bytes, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return hexText(out);
}
