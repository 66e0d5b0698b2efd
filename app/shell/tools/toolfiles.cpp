#include "tools/toolfiles.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "base/httprecord.h"
#include "base/reply.h"
#include "base/requestbody.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "os/paths.h"
#include "os/reveal.h"
#include "os/testhooks.h"
#include "tools/downloadstate.h"
#include "tools/folderlock.h"
#include "tools/resumerecord.h"
#include "tools/running.h"
#include "tools/toolcheck.h"
#include "tools/tooldownload.h"
#include "tools/toolmanifest.h"
#include "tools/toolpath.h"
#include "tools/unzip.h"

namespace fs = std::filesystem;

namespace {

// How many names of left or damaged files a reply lists at most.
constexpr std::size_t namesShown = 20;

// The tool a request names: its key, folder and main file.
struct toolTarget {
  std::string toolKey, installDir, exePath;
  bool close = false;  // uninstall: close running copies first
};

std::optional<toolTarget> readTarget(std::string_view body) {
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  toolTarget t;
  if (!doc.is_object() || !textMember(doc, "tool_key", t.toolKey) || !textMember(doc, "install_dir", t.installDir) ||
      !textMember(doc, "exe_path", t.exePath) || !boolMember(doc, "close", t.close) || t.installDir.empty() ||
      t.exePath.empty() || t.installDir.find("..") != std::string::npos ||
      t.exePath.find("..") != std::string::npos)
    return std::nullopt;
  return t;
}

// Whether `p`'s folder lies inside `root` once links are resolved: a folder
// inside the tool folder that is a link to elsewhere is not followed.
bool insideFolder(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path where = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return false;
  const auto rel = where.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}

bool isEntry(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && (fs::is_regular_file(st) || fs::is_symlink(st));
}

std::set<std::string> othersFiles(const fs::path& folder, const std::string& toolKey) {
  std::set<std::string> names;
  for (const auto& m : folderManifests(folder))
    if (m.toolKey != toolKey)
      for (const auto& f : m.files) names.insert(pathKey(withSeparators(f.path)));
  return names;
}

// The folders of `paths` (relative, "/"-separated) and their parents inside
// the tool folder, deepest first.
std::vector<std::string> foldersOf(const std::vector<std::string>& paths) {
  std::set<std::string> dirs;
  for (std::string p : paths)
    for (auto cut = p.rfind('/'); cut != std::string::npos; cut = p.rfind('/')) {
      p.resize(cut);
      dirs.insert(p);
    }
  std::vector<std::string> out(dirs.begin(), dirs.end());
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  return out;
}

void removeIfEmpty(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(dir, ec)) && fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
}

// The files still in the folder that are no tool's: neither a file list nor
// a file another tool's list names.
std::vector<std::string> leftFiles(const fs::path& folder, const std::set<std::string>& others) {
  std::vector<std::string> left;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    try {
      if (it->is_directory(ec)) continue;
      const std::string rel = pathText(it->path().lexically_relative(folder));
      const std::string name = pathText(it->path().filename());
      if (it.depth() == 0 && isManifestFileName(name)) continue;
      if (others.contains(pathKey(rel))) continue;
      left.push_back(withSeparators(rel, pathStyle::posix));
    } catch (const std::exception&) {
      left.push_back("?");
    }
  }
  return left;
}

}  // namespace

uninstallResult uninstallFiles(const fs::path& folder, const std::string& toolKey, const std::string& mainFile) {
  uninstallResult r;
  const std::set<std::string> others = othersFiles(folder, toolKey);
  std::vector<fileRecord> listed;
  if (auto m = readManifest(folder, toolKey)) {
    r.listed = true;
    listed = std::move(m->files);
  } else if (const std::string main = entryTarget(mainFile); !main.empty()) {
    listed.push_back({main, 0, 0});
  }
  std::vector<std::string> paths;
  std::vector<fileRecord> kept;
  for (const auto& f : listed) {
    paths.push_back(f.path);
    if (others.contains(pathKey(withSeparators(f.path)))) {
      ++r.shared;
      continue;
    }
    const fs::path p = folder / pathFromText(f.path);
    if (!isEntry(p)) continue;
    std::error_code ec;
    if (!insideFolder(folder, p) || !fs::remove(p, ec) || ec) {
      r.failed.push_back(f.path);
      kept.push_back(f);
      continue;
    }
    ++r.removed;
  }
  if (r.listed) {
    if (kept.empty())
      removeManifest(folder, toolKey);
    else if (auto w = writeManifest(folder, {toolKey, kept}); !w)
      dlog("文件清单写入失败: {} 错误={}", quoteText(pathText(folder)), w.error());
  }
  dropPartialOf(folder / ".download_tmp", toolKey);
  for (const auto& d : foldersOf(paths)) removeIfEmpty(folder / pathFromText(d));
  r.left = leftFiles(folder, others);
  removeIfEmpty(folder);
  std::error_code ec;
  r.folderGone = !fs::exists(folder, ec);
  return r;
}

namespace {

nlohmann::json verifyReply(std::string_view body) {
  const auto t = readTarget(body);
  if (!t || t->toolKey.empty()) return refusal("参数错误");
  const auto shell = shellDir();
  if (!shell) return refusal("无法定位程序目录");
  const fs::path folder = pathFromText(toolFolderText(*shell, t->installDir));
  const auto m = readManifest(folder, t->toolKey);
  if (!m) {
    dlog("工具检查: {} 没有文件清单, 需要重新下载", quoteText(t->toolKey));
    return {{"ok", true}, {"listed", false}, {"needed", true}, {"damaged", nlohmann::json::array()}, {"count", 0}};
  }
  const auto bad = damagedFiles(folder, *m);
  dlog("工具检查: {} {}个文件 {}个缺失或损坏", quoteText(t->toolKey), m->files.size(), bad.size());
  nlohmann::json names = nlohmann::json::array();
  for (std::size_t i = 0; i < bad.size() && i < namesShown; ++i) names.push_back(bad[i]);
  return {{"ok", true}, {"listed", true}, {"needed", !bad.empty()}, {"damaged", std::move(names)},
          {"count", bad.size()}, {"files", m->files.size()}};
}

nlohmann::json uninstallReply(std::string_view body) {
  const auto t = readTarget(body);
  if (!t || t->toolKey.empty()) return refusal("参数错误");
  const auto shell = shellDir();
  if (!shell) return refusal("无法定位程序目录");
  if (const auto state = toolDownloadState(t->toolKey)) {
    std::lock_guard lock(state->mu);
    if (state->downloading) return refusal("正在下载中,请先取消下载");
  }
  const std::string toolPath = joinToolPath(pathText(*shell), t->installDir, t->exePath, nativePathStyle);
  if (toolPath.empty()) return refusal("参数错误");
  if (!runningInstances(toolPath).empty()) {
    if (!t->close) return {{"ok", false}, {"running", true}, {"msg", "工具正在运行"}};
    if (closeRunningByAction(toolPath) == closeOutcome::stuck)
      return {{"ok", false}, {"running", true}, {"msg", "未能关闭运行中的工具,请手动关闭后重试"}};
  }
  const std::string folderText = toolFolderText(*shell, t->installDir);
  const auto lock = shellFolderLocks().forFolder(folderText);
  std::unique_lock folderHeld(*lock);
  const auto r = uninstallFiles(pathFromText(folderText), t->toolKey, t->exePath);
  dlog("工具卸载: {} {} 删除{}个 共用保留{}个 其他文件{}个 失败{}个", quoteText(t->toolKey), quoteText(folderText),
       r.removed, r.shared, r.left.size(), r.failed.size());
  nlohmann::json left = nlohmann::json::array();
  for (std::size_t i = 0; i < r.left.size() && i < namesShown; ++i) left.push_back(r.left[i]);
  nlohmann::json reply{{"ok", r.failed.empty()}, {"listed", r.listed},         {"removed", r.removed},
                       {"shared", r.shared},     {"left", std::move(left)},     {"left_count", r.left.size()},
                       {"failed", r.failed.size()}, {"folder", folderText},     {"folder_gone", r.folderGone}};
  if (!r.failed.empty()) reply["msg"] = fmt::format("有 {} 个文件无法删除(可能正在使用),请关闭相关程序后重试", r.failed.size());
  return reply;
}

nlohmann::json revealReply(std::string_view body) {
  const auto t = readTarget(body);
  if (!t) return refusal("参数错误");
  const auto shell = shellDir();
  if (!shell) return refusal("无法定位程序目录");
  const std::string main = joinToolPath(pathText(*shell), t->installDir, t->exePath, nativePathStyle);
  const std::string folder = toolFolderText(*shell, t->installDir);
  std::error_code ec;
  std::string shown;
  if (!main.empty() && fileExists(main))
    shown = main;
  else if (fs::is_directory(pathFromText(folder), ec))
    shown = folder;
  else
    return refusal("工具文件夹不存在");
  // Test runs record the reveal instead of opening a file manager on the desktop.
  if (testEventsWanted())
    testEvent("reveal " + shown);
  else
    revealInFileManager(pathFromText(shown));
  return {{"ok", true}, {"path", shown}};
}

}  // namespace

void handleToolVerify(const httpRequest& req, httpResponse& res) { writeJSON(res, verifyReply(req.body)); }

void handleToolUninstall(const httpRequest& req, httpResponse& res) {
  writeJSON(res, uninstallReply(req.body));
}

void handleToolReveal(const httpRequest& req, httpResponse& res) { writeJSON(res, revealReply(req.body)); }
