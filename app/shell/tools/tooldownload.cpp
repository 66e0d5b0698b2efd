#include "tools/tooldownload.h"

#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "base/textutil.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "net/proxy.h"
#include "os/paths.h"
#include "os/privatefile.h"
#include "tools/diskroom.h"
#include "tools/lockedfile.h"
#include "tools/toolcheck.h"
#include "tools/toolmanifest.h"
#include "tools/toolpath.h"
#include "tools/unzip.h"

using namespace std::chrono_literals;

namespace {

void removeQuietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// Downloaded programs must be runnable where the system asks for it (Linux);
// elsewhere this changes nothing.
void markExecutable(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::permissions(p,
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, ec);
}

// The page's text for a failed attempt.
std::string attemptText(const downloadError& e) {
  switch (e.kind) {
    case downloadFailure::connect:
      return "连接下载服务器失败";
    case downloadFailure::cancelled:
      return std::string(cancelledText);
    case downloadFailure::status:
      return fmt::format("下载失败 HTTP {}", e.status);
    case downloadFailure::refused:
      return "续传不被接受";
    case downloadFailure::file:
    case downloadFailure::limit:
      return e.detail;
    case downloadFailure::interrupted:
      break;
  }
  return fmt::format("下载中断(已下载 {}MB,可能被安全软件拦截)",
                     oneDecimal(static_cast<double>(e.written) / 1048576.0));
}

// The transfer's limits for every attempt.
downloadOptions transferLimits(const std::string& proxy) {
  downloadOptions o;
  o.proxy = proxy;
  o.ipv4Only = true;
  o.connectTimeout = 10s;
  o.headTimeout = 12s;
  o.idleTimeout = 15s;
  o.maxRedirects = 10;
  o.userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
  return o;
}

// Which replies continue the file at `resume`, and what the state shows when
// the body starts. A 206 that does not continue the file holds the wrong
// bytes; a 200 is the whole file from its start. A 416 to a continuation says
// the file at the address is no longer than the part kept: it changed, so
// start again.
void applyResume(downloadOptions& o, resumePoint resume, dlState& state) {
  o.rangeFrom = resume.from > 0 ? resume.from : 0;
  const auto continues = [resume](const downloadHead& h) {
    return resume.from > 0 && h.status == 206 && h.firstByte == resume.from && h.total == resume.total;
  };
  if (resume.from > 0) o.acceptStatus.push_back(416);
  o.acceptHead = [resume, continues](const downloadHead& h) {
    return !(resume.from > 0 && (h.status == 416 || (h.status == 206 && !continues(h))));
  };
  o.truncate = [continues](const downloadHead& h) { return !continues(h); };
  o.onBodyStart = [&state, continues](const downloadHead& h) { state.bodyStarts(h.total, continues(h)); };
}

// The settings of one attempt, publishing its progress in `state`.
downloadOptions attemptOptions(const downloadAttempt& a, dlState& state) {
  downloadOptions o = transferLimits(a.proxy);
  applyResume(o, a.resume, state);
  o.onProgress = [&state](long long written, long long total) { state.wrote(written, total); };
  auto room = std::make_shared<downloadRoomGuard>(a.dest.parent_path());
  o.limit = [room](long long inFile, long long total, bool atStart) {
    return atStart ? room->atStart(inFile, total) : room->beforeWrite(inFile, total);
  };
  o.cancel = &state.cancel;
  // A plain file is flushed before it replaces the old one, so it goes to the
  // disk as it arrives; an archive is unpacked and deleted, and is not.
  o.writeBehind = [url = a.url](const downloadHead& h) { return !isArchiveDownload(url, h.contentType); };
  // Its file list's checksum then comes from the bytes as they pass, not from
  // reading the file back (which is no longer in the cache).
  o.checksum = true;
  return o;
}

std::expected<void, std::string> makeToolFolder(const std::string& folderText) {
  const std::filesystem::path folder = pathFromText(folderText);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec && std::filesystem::is_directory(folder)) return {};
  if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
  dlog("下载失败: 建目录失败 {} 错误={}", quoteText(folderText), vText(ec));
  return std::unexpected(ec.message());
}

// The direct attempt, continuing a partial file that an earlier failed
// download of this tool left, from the same address and with a known size.
// A server that does not continue it gets a second attempt from the start.
std::expected<fetchedFile, attemptFailure> fetchDirect(const toolJob& job, const std::filesystem::path& temp,
                                                       dlState& state) {
  const resumePoint resume = takeResumePoint(temp, job.toolKey, job.url);
  if (resume.from > 0) {
    dlog("下载续传: url={} 已有{}字节", job.url, resume.from);
    state.continueFrom(resume.from, resume.total);
  }
  state.set("direct");
  auto got = downloadOnce({job.url, temp, "", resume}, state);
  if (got || resume.from == 0 || got.error().kind != downloadFailure::refused || state.cancel) return got;
  dlog("下载续传: 服务器未接续, 从头下载 url={}", job.url);
  state.startOver();
  return downloadOnce({job.url, temp, "", {}}, state);
}

// The attempt through the system's proxy, when one is set: the reply's
// Content-Type or the attempt's failure; nothing without a proxy.
std::optional<std::expected<fetchedFile, attemptFailure>> fetchViaProxy(const std::string& url,
                                                                        const std::filesystem::path& temp,
                                                                        dlState& state) {
  const std::string proxy = systemProxy();
  if (proxy.empty()) return std::nullopt;
  state.set("proxy");
  removeQuietly(temp);
  auto got = downloadOnce({url, temp, proxy, {}}, state);
  if (!got) dlog("下载代理通道失败: 代理={} 错误={}", proxy, got.error().text);
  return got;
}

// A download stopped by its bounds (disk room, announced size) leaves
// nothing behind: neither the partial file nor a record to continue it.
std::unexpected<std::string> refuseOverLimit(const std::filesystem::path& temp, const attemptFailure& f) {
  removeQuietly(temp);
  dlog("下载拦截: {} {}", quoteText(pathText(temp)), f.text);
  return std::unexpected(f.text);
}

// The job's file into `temp`: the reply's Content-Type, or the direct
// attempt's failure text. A partial file stays for the next download of this
// tool to continue.
std::expected<fetchedFile, std::string> fetchTool(const toolJob& job, const std::filesystem::path& temp,
                                                  dlState& state) {
  // A cancel, during either attempt, keeps the partial file for the next
  // download and tries nothing more.
  const auto cancelled = [&]() -> std::unexpected<std::string> {
    dlog("下载已取消: url={} 已有{}字节", job.url, state.writtenNow());
    keepForResume(temp, {job.toolKey, job.url, state.totalNow()});
    return std::unexpected(std::string(cancelledText));
  };
  auto got = fetchDirect(job, temp, state);
  if (got) return *got;
  if (got.error().kind == downloadFailure::cancelled || state.cancel) return cancelled();
  if (got.error().kind == downloadFailure::limit) return refuseOverLimit(temp, got.error());
  const std::string directError = got.error().text;
  dlog("下载直连通道失败: url={} 错误={}", job.url, directError);
  if (auto viaProxy = fetchViaProxy(job.url, temp, state)) {
    if (*viaProxy) return **viaProxy;
    if (viaProxy->error().kind == downloadFailure::limit) return refuseOverLimit(temp, viaProxy->error());
  }
  if (state.cancel) return cancelled();
  keepForResume(temp, {job.toolKey, job.url, state.totalNow()});
  return std::unexpected(directError);
}

// The tool's file list gains what this install put in place; a list that
// cannot be written leaves the tool installed, without a list to repair from.
void recordInstall(const std::string& folderText, const std::string& toolKey, const std::vector<fileRecord>& files) {
  if (auto r = recordInstalledFiles(pathFromText(folderText), toolKey, files); !r)
    dlog("文件清单写入失败: {} 错误={}", quoteText(folderText), r.error());
}

std::expected<void, std::string> unpackTool(const std::filesystem::path& temp, const std::string& folderText,
                                            const std::string& mainFile, const std::string& toolKey) {
  std::vector<fileRecord> written;
  if (auto r = unzipTo(temp, pathFromText(folderText), &written); !r) {
    dlog("解压安装失败: {} → {} 错误={}", quoteText(pathText(temp)), quoteText(folderText), r.error());
    return std::unexpected(r.error());
  }
  dlog("解压安装完成: {}", quoteText(folderText));
  if (!mainFile.empty() && fileExists(mainFile)) markExecutable(pathFromText(mainFile));
  recordInstall(folderText, toolKey, written);
  return {};
}

std::expected<void, std::string> placeTool(const std::filesystem::path& temp, const std::string& mainFile,
                                           const toolJob& job, const std::string& folderText,
                                           const fetchedFile& fetched, dlState& state) {
  const long long written = state.writtenNow();
  const std::string inFolder = entryTarget(job.exePath);
  // The file list's checksum, when the download did not compute it, is read
  // from the page cache while the file goes to the disk, and finished before
  // the rename (Windows renames no file that is open).
  const auto& crc = fetched.crc32;
  std::future<std::expected<fileRecord, std::string>> described;
  if (!crc) described = std::async(std::launch::async, [&] { return describeFile(temp, inFolder); });
  if (auto synced = syncFile(temp); !synced) dlog("下载落盘失败: {} 错误={}", quoteText(pathText(temp)), synced.error());
  const auto record = crc ? std::expected<fileRecord, std::string>(fileRecord{inFolder, fetched.size, *crc}) : described.get();
  if (auto r = placeDownloadedFile(temp, pathFromText(mainFile)); !r) {
    dlog("下载归位失败: {} → {} 错误={}", quoteText(pathText(temp)), quoteText(mainFile), r.error());
    if (isFileLocked(r.error())) return std::unexpected(std::string("工具正在运行导致无法替换,请先关闭工具窗口再点击下载"));
    return std::unexpected(r.error());
  }
  dlog("下载归位成功: {} ({}字节)", quoteText(mainFile), written);
  if (record && !inFolder.empty()) recordInstall(folderText, job.toolKey, {*record});
  return {};
}

// The file's first four bytes (fewer when it is shorter or unreadable).
std::string firstBytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

struct tempRemover {
  std::filesystem::path p;
  ~tempRemover() { removeQuietly(p); }
};

}  // namespace

std::string toolFolderText(const std::filesystem::path& shellFolder, const std::string& installDir) {
  const char sep = nativePathStyle == pathStyle::windows ? '\\' : '/';
  return cleanPath(pathText(shellFolder) + sep + withSeparators(installDir), nativePathStyle);
}

bool isArchiveDownload(std::string_view url, std::string_view contentType, std::string_view firstBytes) {
  const std::string u = asciiLower(url);
  if (u.ends_with(".zip")) return true;
  if (u.ends_with(".exe")) return false;
  const std::string type = asciiLower(trimBlanks(contentType.substr(0, contentType.find(';'))));
  for (const char* zipType : {"application/zip", "application/x-zip-compressed", "application/x-zip",
                              "multipart/x-zip", "application/zip-compressed"})
    if (type == zipType) return true;
  return firstBytes.starts_with(std::string_view("PK\x03\x04", 4));
}

std::expected<fetchedFile, attemptFailure> downloadOnce(const downloadAttempt& attempt, dlState& state) {
  const auto r = downloadToFile(attempt.url, attempt.dest, attemptOptions(attempt, state));
  if (r) return fetchedFile{r->head.contentType, r->written, r->crc32};
  return std::unexpected(attemptFailure{r.error().kind, attemptText(r.error())});
}

std::expected<void, std::string> placeDownloadedFile(const std::filesystem::path& temp,
                                                     const std::filesystem::path& target) {
  markExecutable(temp);
  // On the disk before it replaces anything, and then one step: the old main
  // file is replaced only by a complete new one, and stays in place when the
  // replace fails.
  if (auto s = syncFile(temp); !s) return std::unexpected(s.error());
  return replaceFile(temp, target);
}

std::expected<void, std::string> downloadInstall(const toolJob& job, dlState& state,
                                                 const std::filesystem::path& shellFolder, folderLockTable& folders) {
  const std::string folderText = toolFolderText(shellFolder, job.installDir);
  if (auto made = makeToolFolder(folderText); !made) return made;
  const auto lock = folders.forFolder(folderText);
  std::unique_lock folderHeld(*lock);
  const std::filesystem::path temp = pathFromText(folderText) / ".download_tmp";
  const auto got = fetchTool(job, temp, state);
  if (!got) return std::unexpected(got.error());

  // From here on the temporary file goes when this returns.
  const tempRemover remover{temp};
  const std::string mainFile = joinToolPath(pathText(shellFolder), job.installDir, job.exePath, nativePathStyle);
  if (isArchiveDownload(job.url, got->contentType, firstBytesOf(temp)))
    return unpackTool(temp, folderText, mainFile, job.toolKey);
  return placeTool(temp, mainFile, job, folderText, *got, state);
}
