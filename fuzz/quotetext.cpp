// %q quoting: any bytes give one double-quoted text that holds no control,
// invisible or invalid character, and reading its escapes back gives the
// original bytes exactly (so a log line never hides or forges anything).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/textutil.h"
#include "check.h"
#include "logs/format.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Undoes quoteText; checks on the way that the quoted text only uses the
// escapes it promises.
std::string unquote(std::string_view q) {
  FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size();) {
    const char c = q[i];
    FUZZ_CHECK(c != '"');  // an inner quote is always escaped
    if (c != '\\') {
      char32_t cp = 0;
      const std::size_t len = utf8At(q, i, cp);
      FUZZ_CHECK(len > 0);                   // only valid UTF-8 stays as it is
      FUZZ_CHECK(cp >= 0x20 && cp != 0x7F);  // no control character
      out.append(q.substr(i, len));
      i += len;
      continue;
    }
    FUZZ_CHECK(i + 1 < q.size());
    const char e = q[i + 1];
    std::size_t digits = 0;
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: FUZZ_CHECK(!"unknown escape");
    }
    i += 2;
    if (!digits) continue;
    FUZZ_CHECK(i + digits <= q.size());
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const int h = hexValue(q[i + k]);
      FUZZ_CHECK(h >= 0);
      v = v << 4 | static_cast<std::uint32_t>(h);
    }
    i += digits;
    if (digits == 2) out += static_cast<char>(v);  // a raw byte
    else appendUtf8(out, v);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string q = quoteText(in);
  FUZZ_CHECK(unquote(q) == in);
  return 0;
}
