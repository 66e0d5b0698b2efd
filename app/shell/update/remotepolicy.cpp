#include "update/remotepolicy.h"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/textutil.h"
#include "logs/updatelog.h"
#include "net/httpget.h"
#include "os/buildsettings.h"
#include "os/endprocess.h"
#include "os/msgbox.h"
#include "settings.h"
#include "update/selfupdate.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The blanks of the policy pattern's \S: space, \t, \n, \f, \r.
bool isPatternBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Position just after the first "key=" that is followed by a character
// accepted by `first`, or npos.
template <typename Pred>
std::size_t findValue(std::string_view text, std::string_view key, Pred first) {
  const std::string needle = std::string(key) + "=";
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    const std::size_t v = at + needle.size();
    if (v < text.size() && first(text[v])) return v;
  }
  return std::string_view::npos;
}

// The program may not run: an error box titled "软件异常", then exit code 1.
policyVerdict refusedStart(std::string text) {
  policyVerdict v;
  v.action = policyAction::refuse;
  v.boxText = std::move(text);
  v.boxTitle = "软件异常";
  v.boxFlags = mb::error;
  v.exitCode = 1;
  return v;
}

}  // namespace

std::optional<long long> policyNumber(std::string_view text, std::string_view key) {
  std::size_t i = findValue(text, key, isDigit);
  if (i == std::string_view::npos) return std::nullopt;
  constexpr long long maxValue = std::numeric_limits<long long>::max();
  long long n = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const int d = text[i] - '0';
    n = n > (maxValue - d) / 10 ? maxValue : n * 10 + d;
  }
  return n;
}

std::string policyWord(std::string_view text, std::string_view key) {
  const std::size_t b = findValue(text, key, [](char c) { return !isPatternBlank(c); });
  if (b == std::string_view::npos) return {};
  std::size_t e = b;
  while (e < text.size() && !isPatternBlank(text[e])) ++e;
  return std::string(trimBlanks(text.substr(b, e - b)));
}

std::expected<std::string, std::string> fetchVerifyTxt(std::string_view base, std::chrono::milliseconds timeout) {
  const std::string url = fmt::format("{}/Verification/gm.txt?t={}", base, unixSeconds());
  httpGetOptions opt;
  opt.timeout = timeout;
  opt.maxBody = policyTextCap;
  return textOrError(httpGetText(url, opt));
}

policyVerdict decideVersionPolicy(const std::expected<std::string, std::string>& fetched, long long buildVersion) {
  if (!fetched) {
    policyVerdict v = refusedStart("软件异常\n\n网络验证失败,请检查网络后重新打开\n如持续异常请联系技术客服");
    v.logLines.push_back("远程验证: 配置获取失败: " + fetched.error());
    return v;
  }
  const std::string& text = *fetched;
  if (const auto open = policyNumber(text, "open"); open && *open > buildVersion)
    return refusedStart("软件异常关闭,请联系技术客服");
  policyVerdict v;
  v.update1 = policyNumber(text, "update1").value_or(0);
  v.update2 = policyWord(text, "update2");
  v.logLines.push_back(fmt::format("远程验证: 本地版本={} open检查通过 最低版本={} 更新地址={}", buildVersion,
                                   v.update1, v.update2));
  if (v.update1 <= buildVersion || v.update2.empty()) return v;
  v.action = policyAction::askUpdate;
  v.logLines.push_back(fmt::format("远程验证: 触发强制更新到 V{}", v.update1));
  v.boxText = fmt::format("当前版本 V{},发现新版本 V{},需要更新到最新版本!", buildVersion, v.update1);
  v.boxTitle = "发现新版本";
  v.boxFlags = mb::question;
  return v;
}

void carryOutVerdict(const policyVerdict& verdict, const policyEffects& fx) {
  for (const auto& line : verdict.logLines) fx.log(line);
  switch (verdict.action) {
    case policyAction::run:
      return;
    case policyAction::refuse:
      fx.box(verdict.boxText, verdict.boxTitle, verdict.boxFlags);
      fx.exit(verdict.exitCode);
      return;
    case policyAction::askUpdate:
      if (fx.box(verdict.boxText, verdict.boxTitle, verdict.boxFlags) == mb::idYes) {
        fx.log("远程验证: 用户确认更新,开始下载");
        fx.update(verdict.update2, verdict.update1);
      } else {
        fx.log("远程验证: 用户拒绝更新,退出");
      }
      // The self-update ends the process itself; should it ever come back, quit.
      fx.exit(0);
      return;
  }
}

std::expected<std::string, std::string> fetchVersionPolicy() { return fetchVerifyTxt(confBase()); }

void applyVersionPolicy(const std::expected<std::string, std::string>& fetched, std::function<void()> beforeBox) {
  const auto verdict = decideVersionPolicy(fetched, settings::buildVersion);
  carryOutVerdict(verdict, policyEffects{
                               [](const std::string& line) { ulogLine(line); },
                               [&beforeBox](const std::string& text, const std::string& title, unsigned flags) {
                                 if (beforeBox) std::exchange(beforeBox, {})();
                                 return msgBox(text, title, flags);
                               },
                               [](int code) { endProcess(code); },
                               [](const std::string& url, long long required) { doAutoUpdate(url, required); },
                           });
}
