// The stored credential file and its base64: any file text parses or is
// refused without a fault, a parsed login writes back to a text that parses
// to the same login, and base64 reads back what it wrote (also as a prefix of
// a damaged text).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "check.h"
#include "local/credstore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  if (const auto cred = parseCredData(in)) {
    const auto again = parseCredData(credFileText(*cred));
    FUZZ_CHECK(again && again->username == cred->username && again->passwordSeal == cred->passwordSeal);
  }

  const std::string enc = base64Text(in);
  FUZZ_CHECK(enc.size() % 4 == 0);
  FUZZ_CHECK(base64BytesPrefix(enc) == in);
  // A text cut anywhere decodes to a prefix of the original bytes.
  const std::string cut = enc.substr(0, size % (enc.size() + 1));
  const std::string part = base64BytesPrefix(cut);
  FUZZ_CHECK(in.substr(0, part.size()) == part);
  // Whatever the text, decoding never yields more than three bytes a group.
  FUZZ_CHECK(base64BytesPrefix(in).size() <= (size / 4) * 3);
  return 0;
}
