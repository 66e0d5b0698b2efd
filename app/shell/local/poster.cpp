#include "local/poster.h"

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/httprecord.h"
#include "base/reply.h"
#include "base/requestbody.h"
#include "base/textutil.h"
#include "os/datahome.h"
#include "os/paths.h"
#include "os/privatefile.h"
#include "os/reveal.h"
#include "os/testhooks.h"

namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::size_t kMinPosterBytes = 100;
constexpr std::size_t kTagDigits = 12;  // hexadecimal digits in a temporary name

bool inNameAlphabet(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::string temporaryName(const std::string& name) {
  return "." + name + "." + randomHex(kTagDigits / 2) + ".tmp";
}

void reply(httpResponse& res, bool ok, const std::string& msg) {
  writeJSON(res, {{"msg", msg}, {"ok", ok}});
}

}  // namespace

std::string posterFileName(std::string_view suggested) {
  std::string name;
  std::size_t length = 0;  // in characters
  for (std::size_t i = 0; i < suggested.size();) {
    char32_t cp = 0;
    std::size_t n = utf8At(suggested, i, cp);
    if (n == 0) n = 1;  // a broken byte counts as one character
    name.push_back(n == 1 && inNameAlphabet(cp) ? static_cast<char>(cp) : '_');
    ++length;
    i += n;
  }
  if (length < 4 || !name.ends_with(".png")) name += ".png";
  return name;
}

std::expected<std::string, posterDataError> decodePosterData(std::string_view dataUrl) {
  if (!dataUrl.starts_with(kPngPrefix)) return std::unexpected(posterDataError::notPng);
  auto bytes = base64Bytes(dataUrl.substr(kPngPrefix.size()));
  if (!bytes || bytes->size() < kMinPosterBytes) return std::unexpected(posterDataError::invalid);
  return std::move(*bytes);
}

bool isStagedPosterName(std::string_view name) {
  constexpr std::size_t tagged = 1 + kTagDigits + 4;  // "." + tag + ".tmp"
  if (name.size() <= 1 + tagged || name[0] != '.') return false;
  const std::string target(name.substr(1, name.size() - 1 - tagged));
  return isStagedName(name, name.substr(0, 1 + target.size()), kTagDigits) && posterFileName(target) == target;
}

std::expected<std::filesystem::path, posterWriteError> writePosterFile(const std::filesystem::path& dir,
                                                                       const std::string& name,
                                                                       std::string_view bytes) {
  if (auto made = makeSharedDirs(dir); !made) return std::unexpected(posterWriteError{true, made.error()});
  removeStaleStagedFiles(dir, isStagedPosterName, staleStagedAge);
  const auto target = dir / pathFromText(name);
  const auto temp = dir / pathFromText(temporaryName(name));
  std::error_code ignored;
  if (auto written = writeNewSharedFile(temp, bytes); !written) {
    std::filesystem::remove(temp, ignored);
    return std::unexpected(posterWriteError{false, written.error()});
  }
  if (auto moved = replaceFile(temp, target); !moved) {
    std::filesystem::remove(temp, ignored);
    return std::unexpected(posterWriteError{false, moved.error()});
  }
  return target;
}

void handlePosterSave(const httpRequest& req, httpResponse& res) {
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  std::string image;
  std::string name;
  if (!body.is_object() || !textMember(body, "image", image) || !textMember(body, "name", name)) {
    reply(res, false, "参数错误");
    return;
  }
  auto bytes = decodePosterData(image);
  if (!bytes) {
    reply(res, false, bytes.error() == posterDataError::notPng ? "仅支持 PNG 海报" : "海报数据无效");
    return;
  }
  const auto dir = dataHome();
  if (!dir) {
    reply(res, false, "定位程序目录失败");
    return;
  }
  auto saved = writePosterFile(*dir / "posters", posterFileName(name), *bytes);
  if (!saved) {
    reply(res, false, (saved.error().folder ? "创建目录失败: " : "写入文件失败: ") + saved.error().reason);
    return;
  }
  // Test runs record the reveal instead of opening a file manager on the desktop.
  if (testEventsWanted())
    testEvent("reveal " + pathText(*saved));
  else
    revealInFileManager(*saved);
  writeJSON(res, {{"msg", "已保存"}, {"ok", true}, {"path", pathText(*saved)}});
}
