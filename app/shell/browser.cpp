#include "browser.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "debuglog.h"
#include "format.h"
#include "platform/browser.h"
#include "reply.h"
#include "requestbody.h"

bool isWebAddress(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

void handleOpenURL(const httplib::Request& req, httplib::Response& res) {
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  std::string url;
  if (!body.is_object() || !textMember(body, "url", url) || !isWebAddress(url)) {
    writeJSON(res, {{"msg", "参数错误"}, {"ok", false}});
    return;
  }
  if (const auto browser = findBrowser(url)) {
    dlog("打开外链: {} 浏览器={}", quoteText(url), quoteText(browser->program));
    if (auto started = startBrowser(*browser); !started) {
      dlog("打开外链失败: {} 浏览器={} 错误={}", quoteText(url), quoteText(browser->program), started.error());
      writeJSON(res, {{"msg", "打开浏览器失败: " + started.error()}, {"ok", false}});
      return;
    }
    writeJSON(res, {{"msg", "已打开"}, {"ok", true}});
    return;
  }
  dlog("打开外链: {} 无常用浏览器,走系统默认处理器", quoteText(url));
  if (auto started = openWithSystemHandler(url); !started) {
    writeJSON(res, {{"msg", "打开浏览器失败: " + started.error()}, {"ok", false}});
    return;
  }
  writeJSON(res, {{"msg", "已打开"}, {"ok", true}});
}
