#include "file_servers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "seed.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

// Content types by extension for everything the servers hold.
std::string contentTypeFor(const fs::path &file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::pair<std::string_view, const char *> types[] = {
      {".txt", "text/plain; charset=utf-8"},
      {".ini", "text/plain; charset=utf-8"},
      {".log", "text/plain; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".zip", "application/zip"},
      {".rar", "application/vnd.rar"},
      {".7z", "application/x-7z-compressed"},
      {".exe", "application/vnd.microsoft.portable-executable"},
      {".cab", "application/vnd.ms-cab-compressed"},
  };
  for (const auto &[e, type] : types)
    if (ext == e) return type;
  return "application/octet-stream";
}

// The file below `root` that a decoded request path names, or nothing when the
// path leaves the tree or names no regular file. Checked lexically: no ".."
// segment, no backslash, no NUL.
std::optional<fs::path> resolveUnder(const fs::path &root, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path rel;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view seg = path.substr(pos, next - pos);
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") rel /= std::string(seg);
    pos = next + 1;
  }
  fs::path full = root / rel;
  std::error_code ec;
  if (fs::is_directory(full, ec)) full /= "index.html";
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  return full;
}

struct byteRange {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};

enum class rangeVerdict { whole, partial, unsatisfiable };

// One "bytes=" range against a file of `size` bytes. Several ranges, or a
// header that does not parse, are answered with the whole file, which HTTP
// allows a server to do.
rangeVerdict parseRange(const std::string &header, uint64_t size, byteRange &out) {
  constexpr std::string_view unit = "bytes=";
  if (header.compare(0, unit.size(), unit) != 0) return rangeVerdict::whole;
  std::string ranges = header.substr(unit.size());
  if (ranges.find(',') != std::string::npos) return rangeVerdict::whole;
  auto dash = ranges.find('-');
  if (dash == std::string::npos) return rangeVerdict::whole;
  auto number = [](std::string_view t, uint64_t &v) {
    if (t.empty() || t.size() > 19) return false;
    v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  std::string_view a(ranges.data(), dash), b(ranges.data() + dash + 1, ranges.size() - dash - 1);
  uint64_t x = 0, y = 0;
  if (a.empty()) {  // suffix: the last y bytes
    if (!number(b, y)) return rangeVerdict::whole;
    if (y == 0 || size == 0) return rangeVerdict::unsatisfiable;
    out = {y >= size ? 0 : size - y, size - 1};
    return rangeVerdict::partial;
  }
  if (!number(a, x)) return rangeVerdict::whole;
  if (b.empty()) {
    y = size == 0 ? 0 : size - 1;
  } else if (!number(b, y) || y < x) {
    return rangeVerdict::whole;
  }
  if (x >= size) return rangeVerdict::unsatisfiable;
  out = {x, std::min(y, size - 1)};
  return rangeVerdict::partial;
}

// Streams `file` (or the requested part of it) in 64 KiB chunks with its
// Content-Length; Range gives 206 with Content-Range, or 416 when it starts
// past the end.
void serveFile(const httplib::Request &req, httplib::Response &res, const fs::path &file) {
  std::error_code ec;
  uint64_t size = fs::file_size(file, ec);
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (ec || !*in) {
    res.status = 500;
    res.set_content("Internal Server Error\n", "text/plain; charset=utf-8");
    return;
  }
  // The library would apply the Range header to whatever body we produce, on
  // top of our own handling (and without checking it against the file size).
  // The request object is a modifiable local of the library's connection loop,
  // so clearing its parsed ranges here is sound.
  const_cast<httplib::Request &>(req).ranges.clear();

  res.set_header("Accept-Ranges", "bytes");
  byteRange r{0, size == 0 ? 0 : size - 1};
  rangeVerdict v = req.has_header("Range") ? parseRange(req.get_header_value("Range"), size, r) : rangeVerdict::whole;
  if (v == rangeVerdict::unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", fmt::format("bytes */{}", size));
    return;
  }
  uint64_t length = size == 0 ? 0 : r.last - r.first + 1;
  if (v == rangeVerdict::partial) {
    res.status = 206;
    res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", r.first, r.last, size));
  } else {
    res.status = 200;
  }
  std::string type = contentTypeFor(file);
  if (length == 0) {
    res.set_content("", type);
    return;
  }
  uint64_t start = r.first;
  res.set_content_provider(static_cast<size_t>(length), type,
                           [in, start](size_t offset, size_t remaining, httplib::DataSink &sink) {
                             std::vector<char> buf(std::min(remaining, kChunkBytes));
                             in->seekg(static_cast<std::streamoff>(start + offset));
                             in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                             auto got = static_cast<size_t>(in->gcount());
                             if (got == 0) return false;  // file shrank or failed: drop the connection
                             return sink.write(buf.data(), got);
                           });
}

void notFound(httplib::Response &res) {
  res.status = 404;
  res.set_content("Not Found\n", "text/plain; charset=utf-8");
}

const char *statusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

void plainErrors(httplib::Server &srv) {
  srv.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
    // A body here would be cut to the request's Range by the library.
    if (!res.body.empty() || !req.ranges.empty() || res.status == 416) return;
    res.set_content(fmt::format("{}\n", statusText(res.status)), "text/plain; charset=utf-8");
  });
}

void logRequests(httplib::Server &srv, const char *name) {
  srv.set_logger([name](const httplib::Request &req, const httplib::Response &res) {
    std::fprintf(stderr, "%s %s %s %d\n", name, req.method.c_str(), req.path.c_str(), res.status);
  });
}

struct siteInfo {
  std::string_view key;  // first path segment
  std::string_view title;
};

// The outside sites the page links to, each under its own first path segment.
constexpr siteInfo kSites[] = {
    {"tool", "工具站"},    {"shop", "商城"},       {"account", "账号平台"}, {"engine", "引擎官网"},
    {"ai", "AI问答站"},    {"forum", "论坛"},      {"forum2", "论坛(第二站点)"}, {"qq", "QQ群加群页"},
};

struct pageInfo {
  std::string_view site;
  std::string_view path;  // below the site's segment
  std::string_view label;
};

constexpr pageInfo kPages[] = {
    {"tool", "/down.html", "下载页"},
    {"tool", "/jiaocheng.html", "教程页"},
    {"account", "/", "注册页"},
    {"engine", "/log/index.html", "更新日志"},
    {"forum2", "/material/", "外观合集"},
};

// Links to the real files below the tool site's /down/ folder.
std::string toolDownloadList(const fs::path &dataDir) {
  fs::path root = siteRoot(dataDir) / "tool" / "down";
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), root, ec).generic_string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) return {};
  std::string list = "<ul>";
  for (const auto &f : files) {
    std::string href = "/tool/down/" + f;
    list += fmt::format("<li><a href=\"{}\">{}</a></li>", htmlEscape(href), htmlEscape(f));
  }
  return list + "</ul>";
}

void sitePage(const fs::path &dataDir, const httplib::Request &req, httplib::Response &res) {
  const_cast<httplib::Request &>(req).ranges.clear();  // a page is always sent whole (see serveFile)
  std::string_view path = req.path;
  std::string_view rest = path.substr(1);
  std::string_view key = rest.substr(0, rest.find('/'));
  std::string_view below = key.size() < rest.size() ? rest.substr(key.size()) : std::string_view("/");

  const siteInfo *site = nullptr;
  for (const auto &s : kSites)
    if (s.key == key) site = &s;

  std::string title = site ? std::string(site->title) : std::string("未知站点");
  std::string label;
  std::string extra;
  if (site) {
    for (const auto &p : kPages)
      if (p.site == key && p.path == below) label = p.label;
    if (key == "qq") {
      std::string group(below.substr(1));
      if (!group.empty() && group.back() == '/') group.pop_back();
      title = fmt::format("QQ群 {} 加群页", group);
    }
    if (key == "tool" && below == "/down.html") extra = toolDownloadList(dataDir);
  }
  std::string full(path);
  if (auto q = req.target.find('?'); q != std::string::npos) full += req.target.substr(q);  // query as sent
  std::string heading = label.empty() ? title : fmt::format("{} · {}", title, label);
  res.status = site ? 200 : 404;
  res.set_content(
      fmt::format("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                  "<title>{0} - Ostrakit 开发站点</title>\n"
                  "<style>body{{font-family:sans-serif;margin:40px;color:#333}}"
                  "code{{background:#f3f3f3;padding:2px 4px}}</style>\n</head>\n"
                  "<body data-site=\"{1}\" data-path=\"{2}\">\n<h1>{0}</h1>\n"
                  "<p>本页代替外部站点 <code>{1}</code>,路径 <code>{2}</code></p>\n{3}"
                  "<p>由 ostrakit-devserver 提供的本地替身页面。</p>\n</body>\n</html>\n",
                  htmlEscape(heading), htmlEscape(key), htmlEscape(full), extra),
      "text/html; charset=utf-8");
}

}  // namespace

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void installConfigServer(httplib::Server &srv, const fs::path &dataDir) {
  plainErrors(srv);
  logRequests(srv, "config");
  fs::path root = configRoot(dataDir);
  srv.Get(".*", [root](const httplib::Request &req, httplib::Response &res) {
    std::optional<fs::path> file;
    if (req.path.starts_with("/Verification/")) file = resolveUnder(root, req.path);
    if (file) serveFile(req, res, *file);
    else notFound(res);
  });
}

void installDownloadServer(httplib::Server &srv, const fs::path &dataDir) {
  plainErrors(srv);
  logRequests(srv, "download");
  fs::path root = downloadRoot(dataDir);
  srv.Get(".*", [root](const httplib::Request &req, httplib::Response &res) {
    if (auto file = resolveUnder(root, req.path)) serveFile(req, res, *file);
    else notFound(res);
  });
}

void installSiteServer(httplib::Server &srv, const fs::path &dataDir) {
  plainErrors(srv);
  logRequests(srv, "site");
  fs::path root = siteRoot(dataDir);
  srv.Get(".*", [root, dataDir](const httplib::Request &req, httplib::Response &res) {
    if (auto file = resolveUnder(root, req.path)) serveFile(req, res, *file);
    else sitePage(dataDir, req, res);
  });
}

}  // namespace devserver
