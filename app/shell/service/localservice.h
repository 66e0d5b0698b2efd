// The local service: a loopback HTTP server that serves the embedded page at
// its root and the shell's JSON routes under /app/.
//
// Protection: the Host must be exactly our own address, a request that carries
// an Origin must come from our own origin, and every /app/ route needs the
// per-start key in X-Ostrakit-Key. The key reaches only our own page, through
// the script the web view runs at document start; it is never served.
//
// Every response tells the browser that no other origin may frame the page or
// embed its files, and that its content types are meant as sent.
// Availability under abuse (bounded bodies, a deadline per request, a capped
// and self-clearing set of connections) is the server's: guardedserver.h.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/guardedserver.h"

using routeHandler = std::function<void(const httpRequest&, httpResponse&)>;

struct route {
  std::string path;  // exact path, "/app/ping"
  routeHandler handler;
};

struct localService {
  serviceLimits limits;  // read when the listener opens
  std::unique_ptr<guardedServer> server;
  int port = 0;
  std::string key;  // per-start key, 64 hex digits
  std::vector<route> routes;
};

// Preferred port of a user account: spread over the configured span so that
// users of one terminal server each keep their own stable origin.
unsigned preferredPort(std::string_view account, unsigned base, unsigned span);

// A new per-start key from the system's generator, as hex; empty on failure.
std::string newServiceKey();

// Opens the listener on 127.0.0.1: `preferred` first (0: skip), then a port
// chosen by the system. Returns the port or the error's text.
std::expected<int, std::string> openListener(localService& svc, unsigned preferred);

// "http://127.0.0.1:PORT"
std::string serviceOrigin(int port);

// Installs the dispatcher: exact paths of `svc.routes` (checked), everything
// else to the page's files under noCacheHeader.
void installRoutes(localService& svc);

// Serves on a task of its own until the process ends. If serving ever stops,
// reports "本地服务异常: %v" on standard error and ends the process with 1.
// `failAtOnce` (test builds) takes that path without serving.
void startServing(localService& svc, bool failAtOnce = false);

// The headers every response carries: no framing and no embedding by other
// origins, no content sniffing.
httpHeaders protectionHeaders();

// Whether a request may be answered: Host, Origin and, for /app/ routes, the key.
bool requestAllowed(const httpRequest& req, int port, std::string_view key, bool needsKey);

// The script the web view runs at the start of every document: defines
// window.ostrakitKey (not writable, not enumerable) only in our own origin.
std::string keyScript(std::string_view origin, std::string_view key);

// Answers the embedded file of the request's path ("/" is index.html) with its
// content type; 404 when missing. The query is ignored.
void handleRoot(const httpRequest& req, httpResponse& res);

// Sets Cache-Control: no-store before the wrapped handler runs.
routeHandler noCacheHeader(routeHandler h);

// The content type served for a file name.
std::string contentTypeFor(std::string_view path);
