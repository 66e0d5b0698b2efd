#include "tools/resumerecord.h"

#include <fstream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/requestbody.h"
#include "os/privatefile.h"

namespace {

std::filesystem::path recordPath(const std::filesystem::path& temp) {
  auto p = temp;
  p += ".resume";
  return p;
}

std::optional<resumeRecord> readRecord(const std::filesystem::path& temp) {
  const auto text = readWholeFile(recordPath(temp));
  if (!text) return std::nullopt;
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  resumeRecord r;
  long long total = 0;
  if (!doc.is_object() || !textMember(doc, "tool_key", r.toolKey) || !textMember(doc, "url", r.url) ||
      !intMember(doc, "total", total))
    return std::nullopt;
  r.total = total;
  return r;
}

// The size of the partial file; 0 when it cannot be read.
long long partSize(const std::filesystem::path& temp) {
  std::error_code ec;
  const auto have = static_cast<long long>(std::filesystem::file_size(temp, ec));
  return ec ? 0 : have;
}

}  // namespace

resumePoint takeResumePoint(const std::filesystem::path& temp, const std::string& toolKey, const std::string& url) {
  resumePoint resume;
  if (const auto rec = readRecord(temp); rec && rec->toolKey == toolKey && rec->url == url && rec->total > 0) {
    const long long have = partSize(temp);
    if (have > 0 && have < rec->total) resume = {have, rec->total};
  }
  std::error_code ec;
  std::filesystem::remove(recordPath(temp), ec);
  return resume;
}

void keepForResume(const std::filesystem::path& temp, const resumeRecord& record) {
  const long long have = partSize(temp);
  if (record.total <= 0 || have <= 0 || have >= record.total) return;
  std::ofstream(recordPath(temp), std::ios::binary | std::ios::trunc)
      << nlohmann::json{{"tool_key", record.toolKey}, {"url", record.url}, {"total", record.total}}.dump();
}

void dropPartialOf(const std::filesystem::path& temp, const std::string& toolKey) {
  const auto rec = readRecord(temp);
  if (!rec || rec->toolKey != toolKey) return;
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  std::filesystem::remove(recordPath(temp), ec);
}
