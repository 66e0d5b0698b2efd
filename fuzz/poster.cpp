// The poster route's inputs from the page: any suggested name gives a plain
// file name inside the posters folder, and any data address either decodes
// to a picture or is refused, the picture reading back through base64.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "check.h"
#include "local/poster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string name = in.ConsumeRandomLengthString(200);
  const std::string rest = in.ConsumeRemainingBytesAsString();

  const std::string file = posterFileName(name);
  FUZZ_CHECK(file.size() >= 4 && file.ends_with(".png"));
  FUZZ_CHECK(file.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._") == std::string::npos);
  FUZZ_CHECK(file != "." && file != "..");
  FUZZ_CHECK(posterFileName(file) == file);  // a name it gave is kept as it is

  for (const std::string& url : {rest, "data:image/png;base64," + rest}) {
    const auto bytes = decodePosterData(url);
    if (!bytes) continue;
    FUZZ_CHECK(url.starts_with("data:image/png;base64,"));
    const auto again = decodePosterData("data:image/png;base64," + base64Text(*bytes));
    FUZZ_CHECK(again && *again == *bytes);
  }
  return 0;
}
