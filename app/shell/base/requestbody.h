// Members of a decoded JSON request body, read the way every route reads
// them: an absent or null member leaves the value empty (or 0, or false); a
// member of another type makes the body undecodable.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

bool textMember(const nlohmann::json& obj, const char* key, std::string& out);
bool boolMember(const nlohmann::json& obj, const char* key, bool& out);
// A whole number that fits a 64-bit signed integer (3.0 and 1e2 do not count).
bool intMember(const nlohmann::json& obj, const char* key, long long& out);
