// The start gate's policy text from the configuration server: any text gives
// numbers and words that read back from the text itself, and a verdict that is
// one of the three actions with everything that action needs.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/textutil.h"
#include "check.h"
#include "update/remotepolicy.h"

namespace {

void checkNumber(std::string_view text, std::string_view key) {
  const auto n = policyNumber(text, key);
  const std::string prefix = std::string(key) + "=";
  if (!n) return;
  FUZZ_CHECK(*n >= 0);
  FUZZ_CHECK(text.find(prefix) != std::string_view::npos);
}

void checkWord(std::string_view text, std::string_view key) {
  const std::string w = policyWord(text, key);
  if (w.empty()) return;
  FUZZ_CHECK(trimBlanks(w) == w);
  FUZZ_CHECK(text.find(w) != std::string_view::npos);
  FUZZ_CHECK(w.find_first_of(" \t\r\n\f") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"open", "update1"}) checkNumber(text, key);
  checkWord(text, "update2");

  constexpr long long build = 20261210;
  const policyVerdict v = decideVersionPolicy(text, build);
  switch (v.action) {
    case policyAction::run:
      FUZZ_CHECK(v.exitCode == 0 && v.boxText.empty() && !v.logLines.empty());
      FUZZ_CHECK(v.update1 <= build || v.update2.empty());
      break;
    case policyAction::refuse:
      FUZZ_CHECK(v.exitCode != 0 && !v.boxText.empty());
      FUZZ_CHECK(policyNumber(text, "open").value_or(0) > build);
      break;
    case policyAction::askUpdate:
      FUZZ_CHECK(v.update1 > build && !v.update2.empty() && !v.boxText.empty() && v.logLines.size() == 2);
      break;
  }
  // A fetch failure always refuses, whatever its text.
  const policyVerdict failed = decideVersionPolicy(std::unexpected(text), build);
  FUZZ_CHECK(failed.action == policyAction::refuse && failed.exitCode != 0);
  return 0;
}
