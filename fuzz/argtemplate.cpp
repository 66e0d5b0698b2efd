// needs: tools/launch.h
// The launch's argument template from the catalogue, filled with the
// remembered login: whatever the template and the login hold, no argument is
// empty or holds a blank, and the arguments put together are the filled
// template without its blanks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "base/textutil.h"
#include "check.h"
#include "tools/launch.h"

namespace {

std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool hasLogin = in.ConsumeBool();
  const std::string user = in.ConsumeRandomLengthString(40);
  const std::string password = in.ConsumeRandomLengthString(40);
  const std::string tmpl = in.ConsumeRemainingBytesAsString();

  const auto args = launchArguments(tmpl, hasLogin ? std::optional(user) : std::nullopt,
                                    hasLogin ? std::optional(password) : std::nullopt);
  std::string joined;
  for (const auto& a : args) {
    FUZZ_CHECK(!a.empty());
    FUZZ_CHECK(trimBlanks(a) == a);
    FUZZ_CHECK(a.find_first_of(" \t\n\v\f\r") == std::string::npos);
    joined += a;
  }
  if (isAscii(tmpl) && isAscii(user) && isAscii(password)) {
    std::string filled = hasLogin ? replaceAll(replaceAll(tmpl, "{username}", user), "{password}", password) : tmpl;
    std::string expected;
    for (char c : filled)
      if (!(c == ' ' || (c >= '\t' && c <= '\r'))) expected += c;
    FUZZ_CHECK(joined == expected);
  }
  return 0;
}
