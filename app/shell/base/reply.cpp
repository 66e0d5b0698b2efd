/*
 * Encodes JSON values as single lines without markup characters and puts them into a reply, whose
 * status is 200 even for a refusal.
 */
#include "base/reply.h"

#include "base/httprecord.h"

std::string jsonLine(const nlohmann::json& value) {
  // The replace handler matters: by default dump throws on invalid UTF-8.
  std::string out = escapeMarkup(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  out.push_back('\n');
  return out;
}

std::string escapeMarkup(std::string_view raw) {
  std::string out;
  // Each escaped character grows from one byte to six, so the spare room covers three of them
  // before the text has to grow.
  out.reserve(raw.size() + 16);
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

nlohmann::json refusal(std::string_view msg) { return {{"ok", false}, {"msg", msg}}; }

void writeJSON(httpResponse& res, const nlohmann::json& value) {
  res.status = 200;
  res.set_content(jsonLine(value), "application/json; charset=utf-8");
}
