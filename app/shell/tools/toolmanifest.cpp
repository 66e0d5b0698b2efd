#include "tools/toolmanifest.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "base/bytes.h"
#include "base/requestbody.h"
#include "os/paths.h"
#include "os/privatefile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = ".ostrakit-";
constexpr std::string_view suffix = ".manifest";
constexpr std::size_t keyDigestBytes = 8;

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A staged record: the record's name, ".", 16 hexadecimal digits, ".tmp".
bool isStagedManifestName(std::string_view name) {
  const std::size_t stem = prefix.size() + keyDigestBytes * 2 + suffix.size();
  return name.size() > stem && isManifestFileName(name.substr(0, stem)) &&
         isStagedName(name, name.substr(0, stem), stagedTagBytes * 2);
}

std::string crcText(std::uint32_t crc) { return fmt::format("{:08x}", crc); }

std::optional<std::uint32_t> crcFromText(const std::string& s) {
  if (s.size() != 8 || !isHex(s)) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

std::optional<toolManifest> parseManifest(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  toolManifest m;
  if (!doc.is_object() || !textMember(doc, "tool_key", m.toolKey) || m.toolKey.empty()) return std::nullopt;
  const auto files = doc.find("files");
  if (files == doc.end() || !files->is_array()) return std::nullopt;
  for (const auto& f : *files) {
    fileRecord r;
    std::string crc;
    if (!f.is_object() || !textMember(f, "path", r.path) || !intMember(f, "size", r.size) ||
        !textMember(f, "crc32", crc))
      continue;
    const auto value = crcFromText(crc);
    // Only clean paths inside the folder: a record never names anything outside it.
    if (!value || r.size < 0 || r.path.empty() || entryTarget(r.path) != r.path) continue;
    r.crc = *value;
    m.files.push_back(std::move(r));
  }
  return m;
}

std::string manifestText(const toolManifest& m) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& f : m.files) files.push_back({{"path", f.path}, {"size", f.size}, {"crc32", crcText(f.crc)}});
  return nlohmann::json{{"tool_key", m.toolKey}, {"files", std::move(files)}}.dump(1);
}

bool isRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

std::string manifestFileName(std::string_view toolKey) {
  return std::string(prefix) + digestHex(toolKey, keyDigestBytes) + std::string(suffix);
}

bool isManifestFileName(std::string_view name) {
  if (name.size() != prefix.size() + keyDigestBytes * 2 + suffix.size()) return false;
  return name.starts_with(prefix) && name.ends_with(suffix) &&
         isHex(name.substr(prefix.size(), keyDigestBytes * 2));
}

std::optional<toolManifest> readManifest(const fs::path& folder, std::string_view toolKey) {
  const auto text = readWholeFile(folder / manifestFileName(toolKey));
  if (!text) return std::nullopt;
  auto m = parseManifest(*text);
  if (!m || m->toolKey != toolKey) return std::nullopt;
  return m;
}

std::vector<toolManifest> folderManifests(const fs::path& folder) {
  std::vector<toolManifest> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    try {
      if (!isManifestFileName(pathText(it->path().filename())) || !isRegularFile(it->path())) continue;
      const auto text = readWholeFile(it->path());
      if (!text) continue;
      if (auto m = parseManifest(*text); m && pathText(it->path().filename()) == manifestFileName(m->toolKey))
        out.push_back(std::move(*m));
    } catch (const std::exception&) {
      // A name with no UTF-8 form is not one of ours.
    }
  }
  return out;
}

std::expected<void, std::string> writeManifest(const fs::path& folder, const toolManifest& manifest) {
  removeStaleStagedFiles(folder, isStagedManifestName, staleStagedAge);
  const fs::path target = folder / manifestFileName(manifest.toolKey);
  fs::path staged = target;
  staged += "." + randomHex(stagedTagBytes) + ".tmp";
  if (auto r = writeNewSharedFile(staged, manifestText(manifest)); !r) {
    std::error_code ec;
    fs::remove(staged, ec);
    return r;
  }
  if (auto r = replaceFile(staged, target); !r) {
    std::error_code ec;
    fs::remove(staged, ec);
    return r;
  }
  return {};
}

std::expected<void, std::string> recordInstalledFiles(const fs::path& folder, const std::string& toolKey,
                                                      const std::vector<fileRecord>& installed) {
  toolManifest m{toolKey, {}};
  // By path, the newest install last: the earlier entries that are still on disk first.
  std::map<std::string, fileRecord> byPath;
  std::vector<std::string> order;
  const auto add = [&](const fileRecord& f) {
    if (!byPath.contains(f.path)) order.push_back(f.path);
    byPath[f.path] = f;
  };
  if (const auto old = readManifest(folder, toolKey))
    for (const auto& f : old->files)
      if (isRegularFile(folder / pathFromText(f.path))) add(f);
  for (const auto& f : installed) add(f);
  for (const auto& p : order) m.files.push_back(byPath[p]);
  return writeManifest(folder, m);
}

std::expected<fileRecord, std::string> describeFile(const fs::path& file, const std::string& path) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("open " + pathText(file));
  std::vector<char> buf(1 << 20);
  uLong crc = crc32(0L, Z_NULL, 0);
  long long size = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = in.gcount();
    if (n <= 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    size += n;
  }
  if (in.bad()) return std::unexpected("read " + pathText(file));
  return fileRecord{path, size, static_cast<std::uint32_t>(crc)};
}

std::vector<std::string> damagedFiles(const fs::path& folder, const toolManifest& manifest) {
  std::vector<std::string> bad;
  for (const auto& f : manifest.files) {
    const fs::path p = folder / pathFromText(f.path);
    std::error_code ec;
    // The size first: a file of another size needs no reading.
    if (!isRegularFile(p) || static_cast<long long>(fs::file_size(p, ec)) != f.size || ec) {
      bad.push_back(f.path);
      continue;
    }
    const auto now = describeFile(p, f.path);
    if (!now || now->crc != f.crc || now->size != f.size) bad.push_back(f.path);
  }
  return bad;
}

bool removeManifest(const fs::path& folder, std::string_view toolKey) {
  std::error_code ec;
  fs::remove(folder / manifestFileName(toolKey), ec);
  return !ec;
}
