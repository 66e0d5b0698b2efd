#include "backend.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "api_handlers.h"
#include "file_servers.h"
#include "services.h"
#include "timeutil.h"

namespace devserver {

namespace {

// Every backend route. A new endpoint is one line here and one handler in the
// api_*.cpp file of its area.
constexpr apiRoute kRoutes[] = {
    {"POST", "/api/auth/login", false, handleLogin},
    {"GET", "/api/me", true, handleMe},
    {"POST", "/api/user/prefs", true, handleUserPrefs},
    {"GET", "/api/points", true, handlePoints},
    {"POST", "/api/checkin", true, handleCheckin},
    {"POST", "/api/points/recharge/create", true, handleRechargeCreate},
    {"GET", "/api/points/recharge/status", true, handleRechargeStatus},
    {"GET", "/api/redeem/items", true, handleRedeemItems},
    {"POST", "/api/redeem", true, handleRedeem},
    {"GET", "/api/referral/my", true, handleReferralMy},
    {"POST", "/api/referral/bind", true, handleReferralBind},
    {"GET", "/api/feedback/tools", true, handleFeedbackTools},
    {"POST", "/api/feedback/vote", true, handleFeedbackVote},
    {"POST", "/api/feedback/message", true, handleFeedbackMessage},
    {"GET", "/api/feedback/admin/list", true, handleFeedbackAdminList},
    {"POST", "/api/client/heartbeat", true, handleHeartbeat},
    {"GET", "/api/push/latest", true, handlePushLatest},
    {"GET", "/api/push/list", true, handlePushList},
    {"GET", "/api/tools", true, handleTools},
    {"POST", "/api/tools/use", true, handleToolUse},
};

constexpr const char *kAllowMethods = "GET, POST, PUT, DELETE, OPTIONS";
constexpr const char *kAllowHeaders = "Authorization, Content-Type";

constexpr const char *kMsgDenied = "拒绝访问";
constexpr const char *kMsgNoSession = "未登录或登录已过期,请重新登录";
constexpr const char *kMsgBadBody = "请求格式错误";
constexpr const char *kMsgNoRoute = "接口不存在";
constexpr const char *kMsgBadMethod = "请求方法不支持";
constexpr const char *kMsgInternal = "服务器内部错误";

void writeEnvelope(httplib::Response &res, const apiReply &r) {
  // Written member by member so the envelope reads code, msg, data in that order.
  auto dump = [](const nlohmann::json &j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  std::string body = fmt::format("{{\"code\":{},\"msg\":{},\"data\":{}", r.code, dump(r.msg),
                                 r.code == 0 ? dump(r.data) : std::string("null"));
  if (r.extra.is_object())
    for (const auto &[k, v] : r.extra.items()) body += fmt::format(",{}:{}", dump(k), dump(v));
  body += "}";
  res.status = r.status;
  res.set_content(body, "application/json; charset=utf-8");
}

// The token of an "Authorization: Bearer <64 hex digits>" header, or "".
std::string bearerToken(const httplib::Request &req) {
  std::string h = req.get_header_value("Authorization");
  constexpr std::string_view scheme = "bearer ";
  if (h.size() <= scheme.size()) return {};
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(h[i])) != scheme[i]) return {};
  std::string token = h.substr(scheme.size());
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.pop_back();
  if (token.size() != 64 || !std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      }))
    return {};
  return token;
}

// The simulated payment provider: opening /pay/<order_no> (the QR code's
// address) pays the order and credits its points once, however often it is opened.
constexpr std::string_view kPayPath = "/pay/";

void servePaymentPage(backendContext &ctx, const httplib::Request &req, httplib::Response &res) {
  const std::string orderNo = req.path.substr(kPayPath.size());
  std::string title;
  std::string detail;
  {
    auto tx = ctx.store.begin(true);
    if (!tx) {
      writeEnvelope(res, apiInternal("pay", tx.error()));
      return;
    }
    auto paid = payRechargeOrder(tx, orderNo, unixNow());
    if (!paid) {
      writeEnvelope(res, apiInternal("pay", paid.error()));
      return;
    }
    if (auto c = tx.commit(); !c) {
      writeEnvelope(res, apiInternal("pay", c.error()));
      return;
    }
    if (!*paid) {
      res.status = 404;
      title = "订单不存在";
      detail = "请回到 Ostrakit 重新下单。";
    } else {
      title = "支付成功";
      detail = fmt::format("订单 {} · ¥{}.{:02} · +{} 积分", htmlEscape((*paid)->orderNo), (*paid)->amountFen / 100,
                           (*paid)->amountFen % 100, (*paid)->points);
    }
  }
  res.set_content(fmt::format("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\">"
                              "<meta name=\"viewport\" content=\"width=device-width\"><title>{0}</title></head>"
                              "<body style=\"font-family:sans-serif;text-align:center;padding:48px\">"
                              "<h1>{0}</h1><p>{1}</p><p>开发服务器模拟支付</p></body></html>",
                              title, detail),
                  "text/html; charset=utf-8");
}

apiReply route(backendContext &ctx, const httplib::Request &req) {
  const apiRoute *match = nullptr;
  bool pathKnown = false;
  for (const auto &r : kRoutes) {
    if (r.path != req.path) continue;
    pathKnown = true;
    if (r.method == req.method || (r.method == "GET" && req.method == "HEAD")) {
      match = &r;
      break;
    }
  }
  if (!match) return pathKnown ? apiFail(405, kMsgBadMethod) : apiFail(404, kMsgNoRoute);

  apiRequest areq{req, nlohmann::json::object(), std::nullopt, unixNow()};
  if (!req.body.empty()) {
    areq.body = nlohmann::json::parse(req.body, nullptr, false);
    if (!areq.body.is_object()) return apiFail(400, kMsgBadBody);
  }
  if (match->needsUser) {
    std::string token = bearerToken(req);
    if (token.empty()) return apiFail(401, kMsgNoSession);
    auto tx = ctx.store.begin(false);
    if (!tx) return apiInternal("session", tx.error());
    auto user = findUserByToken(tx, token, areq.now);
    if (!user) return apiInternal("session", user.error());
    if (!*user) return apiFail(401, kMsgNoSession);
    areq.user = std::move(*user);
  }
  return match->handler(ctx, areq);
}

void dispatch(backendContext &ctx, const httplib::Request &req, httplib::Response &res) {
  // Every answer depends on the Origin header, so caches must key on it.
  res.set_header("Vary", "Origin");
  bool hasOrigin = req.has_header("Origin");
  std::string origin = req.get_header_value("Origin");
  if (hasOrigin && !isLoopbackOrigin(origin)) {
    writeEnvelope(res, apiFail(403, kMsgDenied));
    return;
  }
  if (hasOrigin) res.set_header("Access-Control-Allow-Origin", origin);
  if (req.method == "OPTIONS") {
    if (hasOrigin) {
      res.set_header("Access-Control-Allow-Methods", kAllowMethods);
      res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
      res.set_header("Access-Control-Max-Age", "600");
    }
    res.set_header("Allow", kAllowMethods);
    res.status = 204;
    return;
  }
  if (req.path.starts_with(kPayPath)) {
    servePaymentPage(ctx, req, res);
    return;
  }
  writeEnvelope(res, route(ctx, req));
}

}  // namespace

apiReply apiOk(nlohmann::json data, std::string msg) {
  apiReply r;
  r.data = std::move(data);
  r.msg = std::move(msg);
  return r;
}

apiReply apiFail(int status, std::string msg) {
  apiReply r;
  r.status = status;
  r.code = status;
  r.msg = std::move(msg);
  return r;
}

apiReply apiInternal(std::string_view where, std::string_view error) {
  std::fprintf(stderr, "backend: %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(error.size()), error.data());
  return apiFail(500, kMsgInternal);
}

bool isLoopbackOrigin(std::string_view origin) {
  std::string_view rest;
  for (std::string_view host : {"http://127.0.0.1:", "http://localhost:"}) {
    if (origin.substr(0, host.size()) == host) {
      rest = origin.substr(host.size());
      break;
    }
  }
  if (rest.empty() || rest.size() > 5 || rest[0] == '0') return false;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  return ec == std::errc() && end == rest.data() + rest.size() && port >= 1 && port <= 65535;
}

void installBackend(httplib::Server &srv, backendContext &ctx) {
  auto handler = [&ctx](const httplib::Request &req, httplib::Response &res) { dispatch(ctx, req, res); };
  srv.Get(".*", handler);
  srv.Post(".*", handler);
  srv.Put(".*", handler);
  srv.Patch(".*", handler);
  srv.Delete(".*", handler);
  srv.Options(".*", handler);
  srv.set_payload_max_length(1 << 20);
  srv.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception &e) {
      what = e.what();
    } catch (...) {
    }
    writeEnvelope(res, apiInternal("handler", what));
  });
  srv.set_logger([](const httplib::Request &req, const httplib::Response &res) {
    std::fprintf(stderr, "backend %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });
}

}  // namespace devserver
