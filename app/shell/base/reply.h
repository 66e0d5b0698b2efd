// The JSON replies of every local route.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct httpResponse;

// One line of JSON and a line feed: keys in ascending byte order, no
// indentation, `<` `>` `&` inside strings written as \u003c \u003e \u0026 so a
// reply can never be read as markup, invalid UTF-8 replaced by U+FFFD.
std::string jsonLine(const nlohmann::json& value);

// Encoded JSON with `<` `>` `&` written as \u003c \u003e \u0026. Outside
// strings encoded JSON has none of these characters, so no parsing is needed.
std::string escapeMarkup(std::string_view encodedJson);

// The reply of a route that refuses a request: {"ok": false, "msg": msg}.
nlohmann::json refusal(std::string_view msg);

// Writes `value` as the reply: status 200, Content-Type
// "application/json; charset=utf-8". A failure while writing is ignored.
void writeJSON(httpResponse& res, const nlohmann::json& value);
