#include "tools/unzip.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "base/textutil.h"
#include "os/paths.h"
#include "os/privatefile.h"
#include "tools/toolmanifest.h"
#include "tools/ziplib.h"

namespace {

// The loaded library; unzipTo has made sure it is there.
const zipFunctions& zipLib() { return **zipLibrary(); }

struct archiveCloser {
  void operator()(zip_t* z) const { zipLib().discard(z); }
};
struct entryCloser {
  void operator()(zip_file_t* f) const { zipLib().fclose(f); }
};

// Code points that render as a slash or backslash without being one; a name
// holding one is meant to deceive.
bool separatorLookAlike(char32_t cp) {
  switch (cp) {
    case 0x2044:  // fraction slash
    case 0x2215:  // division slash
    case 0x2216:  // set minus
    case 0x2571:  // box drawings diagonal
    case 0x2572:
    case 0x29F5:  // reverse solidus operator
    case 0x29F8:  // big solidus
    case 0x29F9:  // big reverse solidus
    case 0x3033:
    case 0xFE68:  // small reverse solidus
    case 0xFF0F:  // full-width solidus
    case 0xFF3C:  // full-width reverse solidus
      return true;
    default:
      return false;
  }
}

std::string errnoText(int err) { return std::generic_category().message(err ? err : EIO); }

bool isFolderEntry(zip_t* z, zip_uint64_t i, std::string_view name) {
  if (name.ends_with('/') || name.ends_with('\\')) return true;
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zipLib().file_get_external_attributes(z, i, 0, &opsys, &attr) != 0) return false;
  if (opsys == ZIP_OPSYS_UNIX) return ((attr >> 16) & 0170000) == 0040000;
  return (attr & 0x10) != 0;  // MS-DOS folder attribute
}

// What the archive would write: its entries and their unpacked bytes,
// checked against the limits and the disk before anything is written.
std::expected<void, std::string> checkArchiveSize(zip_t* z, const std::filesystem::path& archive,
                                                  const std::filesystem::path& folder, const archiveLimits& limits) {
  const zip_int64_t count = zipLib().get_num_entries(z, 0);
  if (count < 0) return std::unexpected(std::string("安装包不是有效的 zip 格式: 目录无法读取"));
  if (static_cast<std::uint64_t>(count) > limits.maxEntries)
    return std::unexpected(fmt::format("安装包文件数过多({} 个,上限 {} 个)", count, limits.maxEntries));
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zipLib().stat_init(&st);
    if (zipLib().stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
  }
  std::error_code ec;
  const std::uint64_t packed = std::filesystem::file_size(archive, ec);
  // Small archives may pack better than any bomb; the ratio matters once the
  // unpacked total is large.
  if (!ec && total > limits.ratioFloor && (packed == 0 || total / packed >= limits.maxRatio))
    return std::unexpected(fmt::format("安装包解压后过大({},超过压缩包的 {} 倍)", sizeText(total), limits.maxRatio));
  if (auto room = diskRoomProblem(folder, total)) return std::unexpected(*room);
  return {};
}

// Streams one entry's data into `path` (created or truncated), its CRC-32
// checked by libzip as the data is read to the end; data running past the
// size the archive's directory announced (`declared`) fails it.
std::expected<void, std::string> writeEntry(zip_file_t* entry, std::string_view name,
                                            const std::filesystem::path& path, std::vector<char>& buf,
                                            std::optional<std::uint64_t> declared) {
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  out.open(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(fmt::format("open {}: {}", pathText(path), errnoText(errno)));
  std::uint64_t copied = 0;
  for (;;) {
    const zip_int64_t n = zipLib().fread(entry, buf.data(), buf.size());
    if (n < 0) return std::unexpected(fmt::format("read {}: {}", name, zipLib().file_strerror(entry)));
    if (n == 0) break;
    copied += static_cast<std::uint64_t>(n);
    if (declared && copied > *declared) return std::unexpected(fmt::format("安装包内容与目录不符: {}", name));
    errno = 0;
    out.write(buf.data(), static_cast<std::streamsize>(n));
    if (!out) return std::unexpected(fmt::format("write {}: {}", pathText(path), errnoText(errno)));
  }
  errno = 0;
  out.close();
  if (out.fail()) return std::unexpected(fmt::format("close {}: {}", pathText(path), errnoText(errno)));
  return {};
}

// A tag for staged names, so no two unpackings share one.
std::uint64_t stagedTag() {
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(m);
  return gen();
}

// An entry staged by an unpacking: "." + the entry's file name + "." + 16
// hexadecimal digits + ".tmp".
bool isStagedEntryName(std::string_view name) {
  constexpr std::size_t tagged = 1 + stagedTagBytes * 2 + 4;
  return name.size() > 1 + tagged && name[0] == '.' &&
         isStagedName(name, name.substr(0, name.size() - tagged), stagedTagBytes * 2);
}

}  // namespace

std::string entryTarget(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return {};
  std::string out;
  std::string element;
  const auto flush = [&] {
    if (!element.empty() && element != ".") {
      if (!out.empty()) out += '/';
      out += element;
    }
    element.clear();
  };
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8At(name, i, cp);
    if (n == 0) return {};  // not UTF-8 (libzip hands out names converted to it)
    if (cp < 0x20 || cp == 0x7F || cp == ':' || separatorLookAlike(cp)) return {};
    if (cp == '/' || cp == '\\') {
      flush();
    } else {
      element.append(name.substr(i, n));
    }
    i += n;
  }
  flush();
  return out;
}

std::expected<void, std::string> unzipTo(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                         std::vector<fileRecord>* files, const archiveLimits& limits) {
  if (const auto lib = zipLibrary(); !lib) return std::unexpected(fmt::format("安装包无法解压: {}", lib.error()));
  int err = 0;
  // libzip takes the name as UTF-8 on Windows too.
  zip_t* raw = zipLib().open(pathText(archive).c_str(), ZIP_RDONLY, &err);
  if (!raw) {
    zip_error_t ze;
    zipLib().error_init_with_code(&ze, err);
    std::string cause = zipLib().error_strerror(&ze);
    zipLib().error_fini(&ze);
    return std::unexpected(fmt::format("安装包不是有效的 zip 格式: {}", cause));
  }
  const std::unique_ptr<zip_t, archiveCloser> z(raw);
  if (auto fits = checkArchiveSize(z.get(), archive, folder, limits); !fits) return fits;
  const zip_int64_t count = zipLib().get_num_entries(z.get(), 0);
  std::vector<char> buf(1 << 17);
  std::set<std::filesystem::path> swept;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zipLib().get_name(z.get(), index, ZIP_FL_ENC_GUESS);
    if (!rawName) continue;
    const std::string_view name(rawName);
    const std::string rel = entryTarget(name);
    if (rel.empty()) continue;
    const std::filesystem::path target = folder / pathFromText(rel);
    std::error_code ec;
    if (isFolderEntry(z.get(), index, name)) {
      std::filesystem::create_directories(target, ec);
      continue;
    }
    if (rel.find('/') == std::string::npos && isManifestFileName(rel)) continue;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("mkdir {}: {}", pathText(target.parent_path()), ec.message()));
    const std::unique_ptr<zip_file_t, entryCloser> entry(zipLib().fopen_index(z.get(), index, 0));
    if (!entry) return std::unexpected(fmt::format("open {}: {}", name, zipLib().strerror(z.get())));
    // Written under a name of this entry's own beside the target, then
    // renamed over it: a rename replaces whatever stands at the name, a link
    // included, and never follows it, where opening or deleting a link can
    // reach what it names (and not every system's file library even reports
    // a link as one).
    const std::filesystem::path staged =
        target.parent_path() / pathFromText(fmt::format(".{}.{:016x}.tmp", pathText(target.filename()), stagedTag()));
    // What an unpacking that was ended midway left behind here goes first.
    if (swept.insert(target.parent_path()).second)
      removeStaleStagedFiles(target.parent_path(), isStagedEntryName, staleStagedAge);
    zip_stat_t st;
    zipLib().stat_init(&st);
    const bool sized = zipLib().stat_index(z.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
    if (auto written = writeEntry(entry.get(), name, staged, buf, sized ? std::optional(st.size) : std::nullopt);
        !written) {
      std::filesystem::remove(staged, ec);
      return written;
    }
    if (auto moved = replaceFile(staged, target); !moved) {
      std::filesystem::remove(staged, ec);
      return std::unexpected(moved.error());
    }
    if (files) {
      zip_stat_t st;
      zipLib().stat_init(&st);
      constexpr zip_uint64_t known = ZIP_STAT_SIZE | ZIP_STAT_CRC;
      if (zipLib().stat_index(z.get(), index, 0, &st) == 0 && (st.valid & known) == known)
        files->push_back({rel, static_cast<long long>(st.size), static_cast<std::uint32_t>(st.crc)});
      else if (auto described = describeFile(target, rel))
        files->push_back(std::move(*described));
    }
  }
  return {};
}
