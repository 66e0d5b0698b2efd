// Route request bodies: any bytes, decoded the way the routes decode them
// (a JSON object and its members), never throw, and every member reader
// accepts exactly what its rule says: absent or null, or a value of its type
// (whole numbers within 64 bits for intMember).
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "base/requestbody.h"
#include "base/textutil.h"
#include "check.h"

namespace {

bool absent(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  return it == obj.end() || it->is_null();
}

void checkText(const nlohmann::json& obj, const char* key) {
  std::string out = "untouched";
  const bool ok = textMember(obj, key, out);
  if (absent(obj, key)) FUZZ_CHECK(ok && out == "untouched");
  else if (obj.at(key).is_string()) FUZZ_CHECK(ok && out == obj.at(key).get_ref<const std::string&>());
  else FUZZ_CHECK(!ok);
}

void checkBool(const nlohmann::json& obj, const char* key) {
  bool out = false;
  const bool ok = boolMember(obj, key, out);
  if (absent(obj, key)) FUZZ_CHECK(ok && !out);
  else if (obj.at(key).is_boolean()) FUZZ_CHECK(ok && out == obj.at(key).get<bool>());
  else FUZZ_CHECK(!ok);
}

void checkInt(const nlohmann::json& obj, const char* key) {
  long long out = 7;
  const bool ok = intMember(obj, key, out);
  if (absent(obj, key)) {
    FUZZ_CHECK(ok && out == 7);
    return;
  }
  const auto& v = obj.at(key);
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    FUZZ_CHECK(ok == (u <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max())));
    if (ok) FUZZ_CHECK(static_cast<std::uint64_t>(out) == u);
  } else if (v.is_number_integer()) {
    FUZZ_CHECK(ok && out == v.get<std::int64_t>());
  } else {
    FUZZ_CHECK(!ok);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return 0;
  // The members the routes read: the page's error report, the login to
  // remember, the outside link.
  for (const char* key : {"msg", "url", "username", "password"}) checkText(doc, key);
  checkBool(doc, "remember");
  checkInt(doc, "line");
  std::string url;
  if (textMember(doc, "url", url) && isWebAddress(url))
    FUZZ_CHECK(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
  // What the service writes back must be valid JSON again.
  const std::string again = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  FUZZ_CHECK(nlohmann::json::parse(again, nullptr, false).is_object());
  return 0;
}
