/*
 * Reads optional members of a JSON body: false means a wrong type, while an absent or null member
 * returns true and leaves `out` untouched, so the caller sets the default beforehand.
 */
#include "base/requestbody.h"

#include <cstdint>

bool textMember(const nlohmann::json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool boolMember(const nlohmann::json& obj, const char* key, bool& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool intMember(const nlohmann::json& obj, const char* key, long long& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  // Unsigned numbers count as integers too, and 9223372036854775808 would turn negative in the
  // conversion below.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  out = it->get<long long>();
  return true;
}
