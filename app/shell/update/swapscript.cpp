#include "update/swapscript.h"

#include <cstdint>

#include "base/textutil.h"
#include "local/credstore.h"
#include "os/paths.h"

namespace {

std::string quoted(const std::filesystem::path& p, std::string_view innerQuote) {
  std::string out = "'";
  for (const char c : pathText(p)) {
    if (c == '\'') out += innerQuote;
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::string powershellSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe) {
  return "Start-Sleep -Seconds 2; Move-Item -LiteralPath " + quoted(staging, "''") + " -Destination " +
         quoted(exe, "''") + " -Force; Start-Process -FilePath " + quoted(exe, "''");
}

std::string shSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe) {
  // A failed move still starts the executable, which then asks for the update again.
  return "sleep 2; mv -f -- " + quoted(staging, "'\\''") + " " + quoted(exe, "'\\''") + "; exec " +
         quoted(exe, "'\\''");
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
  return base64Encode(bytes);
}
