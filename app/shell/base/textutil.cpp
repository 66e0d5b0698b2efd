/*
 * Decodes UTF-8 by hand and builds trimming and lower-casing on it, next to plain ASCII helpers.
 * utf8At is the base: it gives the length of a valid sequence, or 0, and its callers treat 0 as
 * "not a character". Nothing here keeps state or depends on the locale.
 */
#include "base/textutil.h"

#include <algorithm>

namespace {

bool isSpace(char32_t c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
  }
  return c >= 0x2000 && c <= 0x200A;
}

// Length of the white-space character ending at s[end-1], or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  // No space in isSpace needs more than three bytes. A start counts only if its sequence ends
  // exactly at `end`: for U+3000 (E3 80 80) lengths 1 and 2 start on a continuation byte and give
  // 0, and length 3 matches.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    char32_t cp;
    if (utf8At(s, end - len, cp) == len) return isSpace(cp) ? len : 0;
  }
  return 0;
}

char32_t lowerCp(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  // U+00D7 is the multiplication sign, which has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // Has to come before the even-number rule below, which would turn U+0130 into U+0131, the
  // dotless i.
  if (c == 0x130) return 'i';
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  // Capitals and small letters alternate in this block, but here the capitals are the odd ones:
  // U+0139 becomes U+013A, whereas U+0100 becomes U+0101.
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

// Expects a valid code point. U+00E9 takes the two-byte branch and gives C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::size_t utf8At(std::string_view s, std::size_t i, char32_t& cp) {
  // `i` must be less than s.size(); only the continuation bytes are checked against the end.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) { cp = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` refuses overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must
  // reach. `cp` has been written by now, so callers may use it only when the length is not 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::size_t blankAt(std::string_view s, std::size_t i) {
  char32_t cp;
  const std::size_t len = utf8At(s, i, cp);
  return len != 0 && isSpace(cp) ? len : 0;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool sameAsciiLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string replaceAll(std::string s, std::string_view what, std::string_view with) {
  // An empty `what` is found at every position, so the loop would never end.
  if (what.empty()) return s;
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) {
    s.replace(pos, what.size(), with);
    pos += with.size();
  }
  return s;
}

bool isWebAddress(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

std::string_view trimBlanks(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    const std::size_t len = blankAt(s, b);
    if (len == 0) break;
    b += len;
  }
  std::size_t e = s.size();
  // Stopping at `b` makes a text of blanks only come out empty.
  while (e > b) {
    const std::size_t len = spaceBefore(s, e);
    if (len == 0) break;
    e -= len;
  }
  return s.substr(b, e - b);
}

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t len = utf8At(s, i, cp);
    if (len == 0) {
      // An invalid byte is copied alone and decoding resumes at the next one.
      out += s[i++];
      continue;
    }
    appendUtf8(out, lowerCp(cp));
    i += len;
  }
  return out;
}
