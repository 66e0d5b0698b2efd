#include "reply.h"

#include <httplib.h>

std::string jsonLine(const nlohmann::json& value) {
  const std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 1);
  // These characters only ever stand inside strings in encoded JSON, so they
  // can be escaped without parsing.
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('\n');
  return out;
}

void writeJSON(httplib::Response& res, const nlohmann::json& value) {
  res.status = 200;
  res.set_content(jsonLine(value), "application/json; charset=utf-8");
}
