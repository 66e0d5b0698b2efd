#include "update/selfupdate.h"

#include <system_error>

#include <fmt/format.h>

#include "base/textutil.h"
#include "logs/format.h"
#include "logs/updatelog.h"
#include "net/httpget.h"
#include "os/buildsettings.h"
#include "os/endprocess.h"
#include "os/msgbox.h"
#include "os/system.h"
#include "settings.h"
#include "update/signature.h"

namespace {

constexpr const char* failTitle = "更新失败";

transferTexts updateTexts() {
  transferTexts t;
  t.title = "Ostrakit 正在更新";
  t.cancelText = "正在取消更新...";
  t.firstLine = [](long long declared) {
    return declared < 1 ? std::string("正在下载新版本...")
                        : fmt::format("正在下载新版本 (共 {} MB)...", megabytes(declared));
  };
  t.lineUnknown = [](long long done) { return fmt::format("正在下载 {} MB ...", megabytes(done)); };
  t.lineKnown = [](long long done, long long total) {
    return fmt::format("正在下载 {} MB / {} MB", megabytes(done), megabytes(total));
  };
  return t;
}

// The new build's signature: the reason it is not acceptable, or nothing.
std::optional<std::string> signatureProblem(const std::string& url, const std::filesystem::path& staging,
                                            const selfUpdateSeams& s, std::string& trustedComment) {
  const auto key = parseMinisignKey(s.publicKey);
  if (!key) return key.error();
  const auto text = s.fetchSignature(url + ".minisig");
  if (!text) return "签名文件获取失败: " + text.error();
  const auto verdict = verifyMinisign(staging, *text, *key);
  if (!verdict) return verdict.error();
  trustedComment = *verdict;
  return std::nullopt;
}

// Whether the signed build may replace this one: the reason when it may not.
std::optional<std::string> versionProblem(const std::string& trustedComment, const selfUpdateSeams& s) {
  const auto version = signedBuildVersion(trustedComment);
  if (!version) return std::string("签名未注明版本号");
  if (*version < s.requiredVersion)
    return fmt::format("签名版本 {} 低于要求的版本 {}", *version, s.requiredVersion);
  if (*version <= s.buildVersion) return fmt::format("签名版本 {} 不高于当前版本 {}", *version, s.buildVersion);
  return std::nullopt;
}

}  // namespace

std::optional<long long> signedBuildVersion(std::string_view comment) {
  const std::string_view product = settings::productName;
  comment = trimBlanks(comment);
  if (!comment.starts_with(product) || comment.size() <= product.size() + 1 || comment[product.size()] != ' ')
    return std::nullopt;
  std::string_view rest = comment.substr(product.size() + 1);
  const std::string_view digits = rest.substr(0, rest.find(' '));
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  long long v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

int runSelfUpdate(const std::string& url, const selfUpdateSeams& s) {
  auto fail = [&](const std::string& text) {
    s.box(text, failTitle, mb::error);
    return 1;
  };
  const auto exe = s.exePath();
  if (!exe) return fail("更新失败: 无法定位程序路径\n" + std::string("无法读取本程序的文件路径"));
  if (s.home && !s.home->besideProgram) {
    if (s.home->packaged) {
      s.log("更新: 程序由软件包管理,不自行替换,已告知新版本地址 " + url);
      s.box("此版本需要更新。Ostrakit 由系统的软件包管理器安装,不会自行替换程序文件。\n"
            "请用软件包管理器安装新版本的安装包;新版本的下载地址:\n" + url,
            "需要更新", mb::info);
    } else {
      s.log("更新: 程序目录不可写入,不自行替换,已告知新版本地址 " + url);
      s.box("此版本需要更新。Ostrakit 所在的文件夹无法写入,不能自动替换程序文件。\n"
            "请在浏览器中打开下面的地址下载新版本,然后重新安装:\n" + url,
            "需要更新", mb::info);
    }
    return 0;
  }
  const std::filesystem::path staging = (s.home ? s.home->dir : exe->parent_path()) / ".update_new.exe";
  auto removeStaging = [&] {
    std::error_code ec;
    std::filesystem::remove(staging, ec);
  };

  const auto r = transferToFile(url, staging, s.timeout, updateTexts(), s.ui, [&](bool withDialog, long long declared) {
    s.log(withDialog ? fmt::format("更新: 进度对话框已创建,开始下载(共 {} 字节)", declared)
                     : fmt::format("更新: 进度对话框不可用,降级为静默下载(共 {} 字节)", declared));
  });
  switch (r.failure) {
    case transferFailure::request:
      s.log("更新: 下载请求失败: " + r.error);
      return fail("新版本下载失败,请稍后重试\n" + r.error);
    case transferFailure::status:
      s.log(fmt::format("更新: 下载请求被拒绝 HTTP {}", r.status));
      return fail(fmt::format("新版本下载失败(HTTP {}),请稍后重试", r.status));
    case transferFailure::open:
      s.log("更新: 创建临时文件失败: " + r.error);
      return fail("更新失败: 无法写入文件\n" + r.error);
    default: break;
  }
  if (r.withDialog) {
    const bool failed = r.failure == transferFailure::body;
    s.log(fmt::format("更新: 下载结束 已下载={}字节 错误={} 取消={}", r.done, failed ? r.error : "<nil>",
                      vText(r.failure == transferFailure::cancelled)));
    if (r.failure == transferFailure::cancelled) {
      removeStaging();
      s.log("更新: 用户取消,已删除临时文件退出");
      s.box("已取消更新,程序即将退出。", "更新取消", mb::info);
      return 0;
    }
    if (failed) {
      removeStaging();
      s.log("更新: 下载失败,已删除临时文件退出");
      return fail("新版本下载失败,请稍后重试\n" + r.error);
    }
  } else if (r.failure == transferFailure::body) {
    s.log("更新: 静默下载失败: " + r.error);
    return fail("新版本下载失败,请稍后重试\n" + r.error);
  } else {
    s.log("更新: 静默下载完成");
  }

  std::error_code ec;
  const auto size = std::filesystem::file_size(staging, ec);
  if (ec || size < static_cast<std::uintmax_t>(minUpdateSize)) {
    s.log("更新: 下载的文件无效(不存在或小于100KB)");
    return fail("下载的新版本文件无效,请稍后重试");
  }

  // Downloaded code runs only with the signature of the build's update key.
  std::string trusted;
  if (const auto problem = signatureProblem(url, staging, s, trusted)) {
    removeStaging();
    s.log("更新: 签名校验失败,已删除临时文件: " + *problem);
    return fail("新版本签名校验失败,已拒绝更新\n" + *problem);
  }
  s.log("更新: 签名校验通过 " + trusted);
  if (const auto problem = versionProblem(trusted, s)) {
    removeStaging();
    s.log("更新: 版本校验失败,已删除临时文件: " + *problem);
    return fail("新版本版本号校验失败,已拒绝更新\n" + *problem);
  }

  if (const auto err = s.startSwap(staging, *exe)) {
    s.log("更新: 替换脚本启动失败: " + *err);
    return fail("更新脚本启动失败,请稍后重试\n" + *err);
  }
  s.log("更新: 一切就绪,2秒后自动替换为新版并重启");
  return 0;
}

std::expected<std::string, std::string> fetchSignatureText(const std::string& url) {
  httpGetOptions opt;
  opt.timeout = std::chrono::seconds(60);
  opt.maxBody = signatureFileCap;
  return textOrError(httpGetText(url, opt));
}

void doAutoUpdate(const std::string& url, long long required) {
  selfUpdateSeams s;
  s.buildVersion = settings::buildVersion;
  s.requiredVersion = required;
  s.exePath = [] { return executablePath(); };
  s.home = dataHomeInfo();
  s.log = [](const std::string& line) { ulogLine(line); };
  s.box = [](const std::string& text, const std::string& title, unsigned flags) { return msgBox(text, title, flags); };
  s.publicKey = updatePublicKey();
  s.fetchSignature = fetchSignatureText;
  s.startSwap = startSwapScript;
  endProcess(runSelfUpdate(url, s));
}
