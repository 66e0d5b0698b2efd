#include "logs/format.h"

#include <cmath>

#include "base/textutil.h"

namespace {

// Characters that print as nothing or look like something else: the spaces
// other than the ASCII blank, the line and paragraph separators, the format
// characters (zero-width and direction marks among them), the C1 controls and
// the private-use areas. A quoted value shows them as escapes.
bool isInvisible(char32_t c) {
  if (c >= 0x80 && c < 0xA0) return true;
  switch (c) {
    case 0xA0: case 0xAD: case 0x61C: case 0x6DD: case 0x70F: case 0x180E: case 0x1680: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
  }
  return (c >= 0x600 && c <= 0x605) || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE007F) || c >= 0xF0000;
}

}  // namespace

std::string quoteText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8At(s, i, cp);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (cp < 0x20 || cp == 0x7F) out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        else if (isInvisible(cp) && cp > 0xFFFF) out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
        else if (isInvisible(cp)) out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        else out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string vText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", d);  // shortest text that reads back as the same number
}
