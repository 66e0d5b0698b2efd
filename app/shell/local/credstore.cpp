#include "local/credstore.h"

#include <expected>
#include <system_error>

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/httprecord.h"
#include "base/reply.h"
#include "base/requestbody.h"
#include "local/seal.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "logs/updatelog.h"
#include "os/account.h"
#include "os/paths.h"
#include "os/privatefile.h"
#include "os/system.h"

namespace {

enum class loadStep { location, read, format, unseal };

struct loadFailure {
  loadStep step;
  std::string detail;     // the error's text
  std::size_t fileSize = 0;
};

// Steps 1 to 4 of a load: locate, read, parse, unseal.
std::expected<storedLogin, loadFailure> readStored(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected(loadFailure{loadStep::location, {}});
  auto text = readWholeFile(credFilePath(dir));
  if (!text) return std::unexpected(loadFailure{loadStep::read, text.error()});
  const auto cred = parseCredData(*text);
  if (!cred || cred->passwordSeal.empty())
    return std::unexpected(loadFailure{loadStep::format, {}, text->size()});
  auto password = unsealSecret(base64BytesPrefix(cred->passwordSeal), dir);
  if (!password) return std::unexpected(loadFailure{loadStep::unseal, "解密失败: " + password.error()});
  return storedLogin{cred->username, std::move(*password)};
}

// A name of its own for each save's temporary file, beside the credential
// file, so that two saves at once never write into one file.
std::filesystem::path stagingPath(const std::filesystem::path& file) {
  auto name = file.filename();
  name += "." + randomHex(stagedTagBytes) + ".tmp";
  return file.parent_path() / name;
}

nlohmann::json failed(const char* msg) { return {{"msg", msg}, {"ok", false}}; }

}  // namespace

std::string credFileText(const credData& cred) {
  nlohmann::ordered_json obj;
  obj["username"] = cred.username;
  obj["password_seal"] = cred.passwordSeal;
  return escapeMarkup(obj.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<credData> parseCredData(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  credData cred;
  if (doc.is_null()) return cred;
  if (!doc.is_object() || !textMember(doc, "username", cred.username) ||
      !textMember(doc, "password_seal", cred.passwordSeal))
    return std::nullopt;
  return cred;
}

std::filesystem::path credStoreDir() {
  if (roamingDataDir().empty()) return {};
  return userDataDir();
}

std::filesystem::path credFilePath(const std::filesystem::path& dir) { return dir / "cred.json"; }

bool isStagedCredName(std::string_view name) {
  return isStagedName(name, "cred.json", stagedTagBytes * 2) || isStagedKeyName(name);
}

nlohmann::json credLoadReply(const std::filesystem::path& dir, const credLogger& log) {
  const auto login = readStored(dir);
  if (!login) {
    const auto& f = login.error();
    switch (f.step) {
      case loadStep::location: log("凭证: 无法定位存储目录(读取)"); break;
      case loadStep::read: log(fmt::format("凭证: 文件不存在或读取失败(可能被清理软件删除): {}", f.detail)); break;
      case loadStep::format: log(fmt::format("凭证: 文件格式异常(共{}字节,可能是写入中途被截断)", f.fileSize)); break;
      case loadStep::unseal:
        log(fmt::format("凭证: DPAPI 解密失败(当前账户={} 管理员={},与加密时账户不同即失败): {}", accountName(),
                        vText(isAdministrator()), f.detail));
        break;
    }
    return {{"password", ""}, {"username", ""}};
  }
  log(fmt::format("凭证: 读取成功(账户={} 用户名长度={} 密码长度={})", accountName(), login->username.size(),
                  login->password.size()));
  return {{"password", login->password}, {"username", login->username}};
}

nlohmann::json credSaveReply(std::string_view body, const std::filesystem::path& dir, const credLogger& log) {
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  std::string username, password;
  bool remember = false;
  if (!doc.is_object() || !textMember(doc, "username", username) || !textMember(doc, "password", password) ||
      !boolMember(doc, "remember", remember))
    return failed("参数错误");

  if (dir.empty()) {
    log("凭证: 无法定位存储目录(保存)");
    return failed("无法定位存储目录");
  }
  const auto file = credFilePath(dir);

  if (!remember || password.empty()) {
    log("凭证: 未勾选记住或密码为空,删除已存凭证");
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return {{"ok", true}};
  }

  log(fmt::format("凭证: 保存(账户={} 管理员={} 用户名长度={} 密码长度={})", accountName(),
                  vText(isAdministrator()), username.size(), password.size()));
  // Before the seal, which may write a new key through a staged name too.
  removeStaleStagedFiles(dir, isStagedCredName, staleStagedAge);
  auto sealed = sealSecret(password, dir);
  if (!sealed) {
    const std::string error = "加密失败: " + sealed.error();
    log(fmt::format("凭证: DPAPI 加密失败: {}", error));
    return {{"msg", error}, {"ok", false}};
  }
  const std::string seal = base64Text(*sealed);

  if (auto r = makePrivateDirs(dir); !r) {
    log(fmt::format("凭证: 创建目录失败: {}", r.error()));
    return failed("创建目录失败");
  }

  const auto staged = stagingPath(file);
  if (auto r = writeNewPrivateFile(staged, credFileText({username, seal})); !r) {
    // The name is this save's alone: nothing would ever reuse what is left.
    std::error_code ec;
    std::filesystem::remove(staged, ec);
    log(fmt::format("凭证: 写入失败: {}", r.error()));
    return failed("写入失败");
  }
  if (auto r = replaceFile(staged, file); !r) {
    std::error_code ec;
    std::filesystem::remove(staged, ec);
    log(fmt::format("凭证: 替换失败: {}", r.error()));
    return failed("写入失败");
  }
  log(fmt::format("凭证: 已加密保存(密文{}字节)", seal.size()));
  return {{"ok", true}};
}

std::optional<storedLogin> loadCred(const std::filesystem::path& dir) {
  auto login = readStored(dir);
  if (!login) return std::nullopt;
  return std::move(*login);
}

std::optional<storedLogin> loadCred() { return loadCred(credStoreDir()); }

void handleCredLoad(const httpRequest&, httpResponse& res) {
  writeJSON(res, credLoadReply(credStoreDir(), ulogLine));
}

void handleCredSave(const httpRequest& req, httpResponse& res) {
  writeJSON(res, credSaveReply(req.body, credStoreDir(), ulogLine));
}
