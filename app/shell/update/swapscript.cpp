#include "update/swapscript.h"

#include <cstdint>

#include "base/bytes.h"
#include "base/textutil.h"
#include "os/paths.h"

namespace {

// A single-quoted PowerShell string: PowerShell also ends such a string at the
// typographic single quotes U+2018 to U+201B, so each of them is doubled too.
std::string powershellQuoted(const std::filesystem::path& p) {
  const std::string text = pathText(p);
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
    } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      out += text.substr(i, 3) + text.substr(i, 3);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out + "'";
}

std::string shQuoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (const char c : pathText(p)) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::string powershellSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe) {
  return "Start-Sleep -Seconds 2; Move-Item -LiteralPath " + powershellQuoted(staging) + " -Destination " +
         powershellQuoted(exe) + " -Force; Start-Process -FilePath " + powershellQuoted(exe);
}

std::string shSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe) {
  // A failed move still starts the executable, which then asks for the update again.
  return "sleep 2; mv -f -- " + shQuoted(staging) + " " + shQuoted(exe) + "; exec " + shQuoted(exe);
}

std::string encodedCommand(std::string_view script) {
  std::string bytes;
  auto unit = [&](std::uint32_t u) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>((u >> 8) & 0xFF);
  };
  for (std::size_t i = 0; i < script.size();) {
    char32_t cp = 0;
    std::size_t n = utf8At(script, i, cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return base64Text(bytes);
}
