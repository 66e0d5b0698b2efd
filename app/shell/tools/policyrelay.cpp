#include "tools/policyrelay.h"

#include <fmt/format.h>

#include "base/httprecord.h"
#include "base/textutil.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "net/httpget.h"
#include "os/buildsettings.h"

dlconfReply relayPolicyText(std::string_view base, std::string_view rawName, std::chrono::milliseconds timeout) {
  const std::string name(trimBlanks(rawName));
  if (name.empty()) return {400, "missing name\n"};
  const std::string url = fmt::format("{}/Verification/{}.txt?t={}", base, queryEscape(name), unixSeconds());
  httpGetOptions opt;
  opt.timeout = timeout;
  opt.maxRedirects = 10;
  opt.maxBody = policyTextCap;
  auto reply = httpGetText(url, opt);
  if (!reply) {
    const textFailure& f = reply.error();
    if (f.kind == textFailureKind::transport)
      dlog("读取验证配置失败: name={} 错误={}", quoteText(name), f.text);
    else
      dlog("读取验证配置异常: name={} 状态={} 错误={}", quoteText(name), f.status, f.readError.value_or("<nil>"));
    return {502, "官网配置读取失败\n"};
  }
  const std::string_view text = *reply;
  for (std::size_t pos = 0; pos <= text.size();) {
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trimBlanks(text.substr(pos, nl - pos));
    if (line.starts_with("update2=")) dlog("读取验证配置: name={} update2={}", quoteText(name), line.substr(8));
    pos = nl + 1;
  }
  return {200, std::move(*reply)};
}

void handleDlConf(const httpRequest& req, httpResponse& res) {
  auto reply = relayPolicyText(confBase(), req.get_param_value("name"));
  res.status = reply.status;
  if (reply.status != 200) res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(reply.body), "text/plain; charset=utf-8");
}
