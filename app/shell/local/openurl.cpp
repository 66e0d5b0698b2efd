#include "local/openurl.h"

#include <nlohmann/json.hpp>

#include "base/httprecord.h"
#include "base/reply.h"
#include "base/requestbody.h"
#include "base/textutil.h"
#include "local/browser.h"
#include "logs/debuglog.h"
#include "logs/format.h"

std::expected<void, std::string> openInUserBrowser(const std::string& url) {
  if (const auto browser = findBrowser(url)) {
    dlog("打开外链: {} 浏览器={}", quoteText(url), quoteText(browser->program));
    if (auto started = startBrowser(*browser); !started) {
      dlog("打开外链失败: {} 浏览器={} 错误={}", quoteText(url), quoteText(browser->program), started.error());
      return std::unexpected("打开浏览器失败: " + started.error());
    }
    return {};
  }
  dlog("打开外链: {} 无常用浏览器,走系统默认处理器", quoteText(url));
  if (auto started = openWithSystemHandler(url); !started) return std::unexpected("打开浏览器失败: " + started.error());
  return {};
}

void handleOpenURL(const httpRequest& req, httpResponse& res) {
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  std::string url;
  if (!body.is_object() || !textMember(body, "url", url) || !isWebAddress(url)) {
    writeJSON(res, {{"msg", "参数错误"}, {"ok", false}});
    return;
  }
  if (auto opened = openInUserBrowser(url); !opened) {
    writeJSON(res, {{"msg", opened.error()}, {"ok", false}});
    return;
  }
  writeJSON(res, {{"msg", "已打开"}, {"ok", true}});
}
