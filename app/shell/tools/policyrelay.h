// The policy relay /app/dlconf: fetches a tool's policy text from the
// configuration server for the page, which cannot read that origin itself.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

struct httpRequest;
struct httpResponse;

struct dlconfReply {
  int status = 200;
  std::string body;  // sent as "text/plain; charset=utf-8"
};

// GET base + "/Verification/" + the escaped name + ".txt?t=<unix seconds>"
// and the reply for the page: 400 "missing name" for a blank name, 502
// "官网配置读取失败" for any failure of the server, otherwise the text exactly
// as received. Logs the failures and every "update2=" line.
dlconfReply relayPolicyText(std::string_view base, std::string_view name,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15));

// /app/dlconf?name=…
void handleDlConf(const httpRequest& req, httpResponse& res);
