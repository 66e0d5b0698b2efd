// The stand-in backend service: one route table, the reply envelope
// {code, msg, data}, bearer-token sessions and CORS for loopback page origins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "accounts.h"
#include "sqlite_store.h"

namespace devserver {

// What every handler may use.
struct backendContext {
  sqliteStore &store;
};

struct apiRequest {
  const httplib::Request &http;
  nlohmann::json body;            // the JSON object sent; an empty object when none was sent
  std::optional<userRecord> user;  // set for routes that need a session
  int64_t now = 0;
};

// A handler's answer. `status` is the HTTP status; `code` is 0 for success.
struct apiReply {
  int status = 200;
  int code = 0;
  std::string msg;
  nlohmann::json data;   // null on failure
  nlohmann::json extra;  // further top-level members (an object), e.g. a pushed notice
};

apiReply apiOk(nlohmann::json data, std::string msg = "ok");
apiReply apiFail(int status, std::string msg);
// Logs the store's error (never shown to the page) and answers 500.
apiReply apiInternal(std::string_view where, std::string_view error);

using apiHandler = apiReply (*)(backendContext &, const apiRequest &);

struct apiRoute {
  std::string_view method;
  std::string_view path;
  bool needsUser;
  apiHandler handler;
};

// True for exactly http://127.0.0.1:PORT and http://localhost:PORT (PORT 1..65535).
bool isLoopbackOrigin(std::string_view origin);

// Installs the route table and the envelope, session and CORS handling on `srv`.
void installBackend(httplib::Server &srv, backendContext &ctx);

}  // namespace devserver
