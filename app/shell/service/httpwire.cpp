#include "service/httpwire.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/textutil.h"

namespace {

constexpr std::array methods{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

bool tokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Visible ASCII, the bytes of UTF-8 and other non-ASCII text, and (in field
// values only) space and tab.
bool fieldValueChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }
bool targetChar(unsigned char c) { return c > 0x20 && c != 0x7f; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated field value lists `token` (case-insensitive).
bool listsToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (sameAsciiLetters(trimSpace(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

void parseQuery(std::string_view q, httpParams& params) {
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      params.emplace(decodeURLPart(pair.substr(0, eq), true),
                     eq == std::string_view::npos ? std::string() : decodeURLPart(pair.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
}

bool plainNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool safeField(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

void appendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

std::string decodeURLPart(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += plusIsSpace && c == '+' ? ' ' : c;
  }
  return out;
}

bool parseRequestHead(std::string_view head, httpRequest& req) {
  auto nextLine = [&head](std::string_view& line) {
    if (head.empty()) return false;
    const auto end = head.find("\r\n");
    line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    return true;
  };
  std::string_view line;
  if (!nextLine(line)) return false;

  // METHOD SP TARGET SP VERSION
  const auto sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  const auto sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
  const std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                         version = line.substr(sp2 + 1);
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) return false;
  if (target.empty() || target.front() != '/' || !std::all_of(target.begin(), target.end(), [](char c) {
        return targetChar(static_cast<unsigned char>(c));
      }))
    return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;

  req.method = std::string(method);
  req.target = std::string(target);
  req.version = std::string(version);
  const auto q = target.find('?');
  req.path = decodeURLPart(target.substr(0, q), false);
  if (q != std::string_view::npos) parseQuery(target.substr(q + 1), req.params);

  while (nextLine(line)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = line.substr(0, colon), value = trimSpace(line.substr(colon + 1));
    if (!std::all_of(name.begin(), name.end(), [](char c) { return tokenChar(static_cast<unsigned char>(c)); }))
      return false;  // also refuses folded lines and space before the colon
    if (!std::all_of(value.begin(), value.end(), [](char c) { return fieldValueChar(static_cast<unsigned char>(c)); }))
      return false;
    req.headers.emplace(std::string(name), std::string(value));
  }
  return true;
}

int bodyFramingRefusal(const httpRequest& req, std::size_t maxBody) {
  if (req.has_header("Transfer-Encoding")) return 411;
  const auto lengths = req.get_header_value_count("Content-Length");
  if (lengths == 0) return 0;
  const std::string first = req.get_header_value("Content-Length");
  for (std::size_t i = 0; i < lengths; ++i)
    if (req.get_header_value("Content-Length", i) != first) return 400;
  if (!plainNumber(first)) return 400;
  if (first.size() > 18) return 413;  // beyond any cap, and beyond what 64 bits hold
  return std::stoull(first) > maxBody ? 413 : 0;
}

std::size_t bodyLength(const httpRequest& req) {
  const std::string v = req.get_header_value("Content-Length");
  std::size_t n = 0;
  std::from_chars(v.data(), v.data() + v.size(), n);
  return n;
}

bool wantsClose(const httpRequest& req) {
  const std::string c = req.get_header_value("Connection");
  if (listsToken(c, "close")) return true;
  return req.version == "HTTP/1.0" && !listsToken(c, "keep-alive");
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return status < 200 ? "Informational" : status < 300 ? "OK" : status < 400 ? "Redirect" : status < 500 ? "Client Error" : "Server Error";
  }
}

std::string replyBytes(const httpResponse& res, const httpHeaders& defaults, const replyFraming& framing) {
  const int status = res.status < 100 || res.status > 999 ? 200 : res.status;
  std::string out;
  out.reserve(256 + (framing.withBody ? res.body.size() : 0));
  char code[8];
  const auto end = std::to_chars(code, code + sizeof code, status).ptr;
  out.append("HTTP/1.1 ").append(code, end).append(" ").append(reasonPhrase(status)).append("\r\n");
  for (const auto& [name, value] : defaults)
    if (!res.has_header(name) && safeField(name) && safeField(value)) appendField(out, name, value);
  for (const auto& [name, value] : res.headers) {
    if (sameAsciiLetters(name, "Content-Length") || sameAsciiLetters(name, "Connection") || sameAsciiLetters(name, "Keep-Alive") ||
        sameAsciiLetters(name, "Transfer-Encoding"))
      continue;  // the framing is ours alone
    if (safeField(name) && safeField(value)) appendField(out, name, value);
  }
  char length[24];
  const auto lend = std::to_chars(length, length + sizeof length, res.body.size()).ptr;
  appendField(out, "Content-Length", std::string_view(length, static_cast<std::size_t>(lend - length)));
  if (framing.close) {
    appendField(out, "Connection", "close");
  } else {
    appendField(out, "Connection", "keep-alive");
    out.append("Keep-Alive: timeout=").append(std::to_string(framing.idleSeconds)).append("\r\n");
  }
  out.append("\r\n");
  if (framing.withBody) out.append(res.body);
  return out;
}
