#include "service/localservice.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/httprecord.h"
#include "base/reply.h"
#include "base/textutil.h"
#include "os/endprocess.h"
#include "os/system.h"
#include "os/testhooks.h"
#include "service/embedded.h"

namespace {

// Room for bursts: while connections are being ended to make room, new ones
// wait here instead of having their SYN dropped (a second's retry each).
constexpr int listenBacklog = 512;

void refuse(httpResponse& res) {
  res.status = 403;
  res.set_content(jsonLine({{"msg", "拒绝访问"}, {"ok", false}}), "application/json; charset=utf-8");
}

}  // namespace

unsigned preferredPort(std::string_view account, unsigned base, unsigned span) {
  std::uint32_t h = 2166136261u;  // FNV-1a: stable across builds and platforms
  for (unsigned char c : account) {
    h ^= c;
    h *= 16777619u;
  }
  return span ? base + h % span : base;
}

std::string newServiceKey() {
  return randomHex(32);
}

std::string serviceOrigin(int port) { return fmt::format("http://127.0.0.1:{}", port); }

std::expected<int, std::string> openListener(localService& svc, unsigned preferred) {
  svc.server = std::make_unique<guardedServer>(svc.limits);
  auto& srv = *svc.server;
  srv.setDefaultHeaders(protectionHeaders());
  std::expected<int, std::string> port = std::unexpected(std::string());
  if (preferred != 0 && preferred < 65536) port = srv.bindLoopback(static_cast<int>(preferred), listenBacklog);
  if (!port) {
    port = srv.bindLoopback(0, listenBacklog);
    if (!port) return std::unexpected(fmt::format("listen tcp 127.0.0.1:0: {}", port.error()));
  }
  svc.port = *port;
  return *port;
}

httpHeaders protectionHeaders() {
  return {
      {"Content-Security-Policy", "frame-ancestors 'self'"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"X-Content-Type-Options", "nosniff"},
  };
}

bool requestAllowed(const httpRequest& req, int port, std::string_view key, bool needsKey) {
  if (req.get_header_value_count("Host") != 1) return false;
  const std::string host = req.get_header_value("Host");
  const std::string portText = std::to_string(port);
  if (host != "127.0.0.1:" + portText && host != "localhost:" + portText) return false;
  if (req.has_header("Origin")) {
    if (req.get_header_value_count("Origin") != 1 || req.get_header_value("Origin") != serviceOrigin(port))
      return false;
  }
  if (needsKey) {
    if (key.empty() || req.get_header_value_count("X-Ostrakit-Key") != 1) return false;
    if (!sameBytes(req.get_header_value("X-Ostrakit-Key"), key)) return false;
  }
  return true;
}

std::string keyScript(std::string_view origin, std::string_view key) {
  const nlohmann::json o = std::string(origin), k = std::string(key);
  return fmt::format(
      "(function(){{if(self.origin!=={})return;Object.defineProperty(window,\"ostrakitKey\","
      "{{value:{},writable:false,enumerable:false,configurable:false}});}})();",
      o.dump(), k.dump());
}

std::string contentTypeFor(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : asciiLower(path.substr(dot + 1));
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

void handleRoot(const httpRequest& req, httpResponse& res) {
  const embeddedFile* f = findEmbedded(req.path);
  if (!f) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  res.status = 200;
  // Test builds may point the page at servers on ports of their own choosing.
  static const auto addresses = testPageAddresses();
  const std::string type = contentTypeFor(f->path);
  if (!addresses.empty() && type.starts_with("text/")) {
    std::string text(f->data.data(), f->data.size());
    for (const auto& [from, to] : addresses) text = replaceAll(std::move(text), from, to);
    res.set_content(text, type.c_str());
    return;
  }
  res.set_content(f->data.data(), f->data.size(), type.c_str());
}

routeHandler noCacheHeader(routeHandler h) {
  return [h = std::move(h)](const httpRequest& req, httpResponse& res) {
    res.set_header("Cache-Control", "no-store");
    h(req, res);
  };
}

void installRoutes(localService& svc) {
  auto root = noCacheHeader(handleRoot);
  // The body has been read by the time a handler runs, so a refusal here
  // leaves a keep-alive connection in step.
  auto dispatch = [&svc, root](const httpRequest& req, httpResponse& res) {
    const route* hit = nullptr;
    for (const auto& r : svc.routes)
      if (r.path == req.path) {
        hit = &r;
        break;
      }
    if (!requestAllowed(req, svc.port, svc.key, hit != nullptr)) {
      refuse(res);
      return;
    }
    if (hit) hit->handler(req, res);
    else root(req, res);
  };
  svc.server->handleAll(dispatch);
}

void startServing(localService& svc, bool failAtOnce) {
  std::thread([&svc, failAtOnce] {
    if (!failAtOnce) svc.server->serve();
    writeStderr(fmt::format("本地服务异常: {}", failAtOnce ? "test failure" : "serving stopped"));
    endProcess(1);
  }).detach();
}
