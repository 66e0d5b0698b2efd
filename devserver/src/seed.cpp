/*
 * Fills a data folder with what the file servers hand out, and puts the first accounts in the
 * store. seedFiles walks the catalogue in kTools, gets a program for each tool from
 * testToolProgram and passes it to a seeder, which skips targets that exist and counts what it
 * writes. Zipped tools go through buildZip and a scratch file first, and files reach their final
 * name by the rename in writeAtomically. seedAccounts works on the store alone and sets its mark
 * in meta as the last step.
 */
#include "seed.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "accounts.h"
#include "sqlite_store.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// clang-format off
constexpr seedTool kTools[] = {
  {"ui_editor", "UI编辑器", "client", "可视化编辑客户端界面布局与控件", "tools/ui_editor", "UI编辑器.exe", "3.2.1", toolSource::conf, "ui编辑器", artifactKind::zip, "-u {username} -p {password}", 12873},
  {"tarrowby_wanneng", "万能工具", "other", "常用服务端维护功能合集", "tools/tarrowby_wanneng", "万能工具.exe", "2.8.0", toolSource::conf, "万能工具", artifactKind::zip, "{username} {password}", 9999},
  {"map_editor", "地图编辑器", "version", "多格式地图编辑,跨图复制", "tools/map_editor", "MapMake.exe", "5.1.3", toolSource::conf, "mapmake", artifactKind::zip, "", 10000},
  {"vell_engine_cvt", "XH转Vell引擎转换", "engine", "XH引擎版本一键转换为Vell引擎", "tools/vell_engine_cvt", "XhToVell.exe", "1.4.0", toolSource::conf, "xhtovell", artifactKind::zip},
  {"cq2vell", "Vell版本转换工具", "version", "传奇版本转换为Vell版本", "tools/cq2vell", "Vell版本转换工具.exe", "2.0.6", toolSource::conf, "Vell版本转换工具", artifactKind::zip, "", 152},
  {"res_editor", "资源编辑器", "client", "客户端资源包查看与编辑", "tools/res_editor", "WpfEditor.exe", "4.3.0", toolSource::conf, "wpf", artifactKind::zip},
  {"game_edit", "游戏数据编辑器", "version", "物品、怪物、技能数据编辑", "tools/game_edit", "MakeGame.exe", "6.0.2", toolSource::conf, "makegame", artifactKind::zip, "-login {username} {password}", 6420},
  {"cq_map", "传奇地图工具", "other", "传奇地图查看与导出", "tools/cq_map", "MapMir.exe", "1.9.8", toolSource::conf, "mapMir", artifactKind::zip},
  {"vell_map", "传奇地图转Vell", "version", "传奇地图一键傻瓜式转换为Vell地图", "tools/vell_map", "MapToVell.exe", "2.2.0", toolSource::conf, "maptovell", artifactKind::zip, "-u {username} -p {password}", 10999, 3},
  {"action_editor", "动作编辑器", "client", "角色动作序列可视化编辑", "tools/action_editor", "动作编辑器.exe", "1.3.5", toolSource::conf, "动作编辑器", artifactKind::zip},
  {"magic_anim", "魔法动画编辑器", "client", "技能魔法动画帧编辑与预览", "tools/magic_anim", "魔法动画编辑器.exe", "1.1.0", toolSource::conf, "魔法动画编辑器", artifactKind::exe},
  {"res_calc", "素材计算工具", "client", "素材数量与坐标计算", "tools/res_calc", "素材计算工具.exe", "1.0.4", toolSource::conf, "素材计算工具", artifactKind::exe},
  {"item_editor", "物品描述编辑器", "version", "批量编辑物品描述文本", "tools/item_editor", "物品描述编辑器.exe", "2.5.1", toolSource::conf, "物品描述编辑器", artifactKind::zip, "", 0},
  {"mat_stitch", "素材自动拼接", "client", "素材图片自动拼接成图集", "tools/mat_stitch", "素材自动拼接.exe", "1.2.0", toolSource::conf, "素材自动拼接", artifactKind::zip},
  {"map_simple", "地图工具简易版", "", "轻量地图查看与简单修改", "tools/map_simple", "MapSimple.exe", "1.0.3", toolSource::conf, "地图工具简易", artifactKind::exe},
  {"vell_update", "Vell引擎更新", "engine", "Vell引擎文件一键更新", "tools/vell_update", "VellUpdate.exe", "2026.12.08", toolSource::conf, "vell", artifactKind::zip},
  {"vell_manual", "Vell说明书", "engine", "Vell引擎功能与脚本说明", "tools/vell_manual", "Vell说明书.exe", "2026.11", toolSource::conf, "Vell说明书", artifactKind::exe},
  {"drop_rate", "爆率调整", "version", "批量调整爆率,智能模拟掉落", "tools/drop_rate", "爆率调整爆率模拟.exe", "3.0.0", toolSource::direct, "", artifactKind::exe, "", 3310},
  {"char_find", "字符查找工具", "other", "在整个版本目录中查找文本", "tools/char_find", "字符查找工具.exe", "1.0.0", toolSource::direct, "", artifactKind::exe},
  {"char_replace", "字符替换器", "other", "在整个版本目录中批量替换文本", "tools/char_replace", "字符替换器.exe", "1.0.0", toolSource::direct, "", artifactKind::exe},
  {"batch_rename", "批量修改文件名", "other", "按规则批量重命名文件", "tools/batch_rename", "批量修改文件名.exe", "1.0.0", toolSource::direct, "", artifactKind::exe},
  {"cs_gm_wanneng", "GM万能工具箱", "other", "网页下载的GM常用小工具合集", "tools/cs_gm_wanneng", "GM万能工具箱.exe", "1.0.0", toolSource::browser, "", artifactKind::exe},
  {"ftp_transfer", "FTP传输", "other", "本机开启FTP服务,快速传输版本文件", "tools/ftp_transfer", "FTPServer.exe", "1.0.0", toolSource::files, "", artifactKind::exe},
};
// clang-format on

// An exe-named stand-in for a tool when the test tool's build is missing: a
// small script that says what it stands for and keeps running until it is
// closed.
std::string standInProgram(std::string_view name, std::string_view version) {
  // The placeholders take name, version, name, version in that order. A shell runs the trap after
  // the current sleep has ended, so the short sleep is what lets a TERM be answered within about a
  // second.
  return fmt::format(
      "#!/bin/sh\n"
      "# Ostrakit development stand-in for the tool \"{}\" {}.\n"
      "echo \"{} {} (development stand-in) started with: $*\"\n"
      "trap 'exit 0' TERM INT\n"
      "while :; do sleep 1; done\n",
      name, version, name, version);
}

std::string toolReadme(const seedTool &t) {
  return fmt::format("{} {}\r\n\r\n{}\r\n\r\nOstrakit 开发服务器生成的测试安装包。\r\n", t.name, t.version, t.description);
}

std::string toolSettings(const seedTool &t) {
  return fmt::format("[tool]\r\nkey={}\r\nversion={}\r\n", t.key, t.version);
}

// One member of an archive for buildZip. The trailing slash alone decides between folder and file,
// and data is ignored for a folder.
struct zipEntry {
  std::string name;  // ends with "/" for a folder
  std::string data;
};

// Writes to a neighbour of the target and renames it, so a reader does not meet a half-written
// file under the final name. The shared parent folder keeps the rename inside one file system. An
// existing target is replaced; the check that protects files already there is in seeder::file.
std::expected<void, std::string> writeAtomically(const fs::path &target, const std::string &bytes, bool executable) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", target.parent_path().string(), ec.message()));
  fs::path tmp = target;
  tmp += ".seed-tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a full disk that shows up on the last flush
    // still sets the fail state and is reported here.
    out.close();
    if (!out) return std::unexpected(fmt::format("cannot write {}", tmp.string()));
  }
  if (executable) fs::permissions(tmp, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                  fs::perm_options::add, ec);
  fs::rename(tmp, target, ec);
  if (ec) return std::unexpected(fmt::format("cannot move {} into place: {}", target.string(), ec.message()));
  return {};
}

// A real zip archive (deflated entries, UTF-8 names, fixed entry times so the
// bytes only depend on the contents).
std::expected<std::string, std::string> buildZip(const fs::path &scratch, const std::vector<zipEntry> &entries) {
  int err = 0;
  zip_t *z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return std::unexpected(fmt::format("cannot create {}: {}", scratch.string(), msg));
  }
  constexpr time_t kEntryTime = 1798675200;  // 2027-01-01 00:00 UTC
  for (const auto &e : entries) {
    zip_int64_t idx;
    if (!e.name.empty() && e.name.back() == '/') {
      idx = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 leaves the buffer with the caller: libzip keeps a pointer into e.data
      // and reads it in zip_close. The entries must therefore stay alive and unchanged until then.
      zip_source_t *src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      idx = src ? zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
      // zip_file_add takes over the source when it succeeds, and freeing it then would be a double
      // free. After a failure it still belongs to this function. A null src also gives -1, so both
      // failures share the exit below.
      if (idx < 0 && src) zip_source_free(src);
    }
    if (idx < 0) {
      std::string msg = zip_strerror(z);
      zip_discard(z);
      return std::unexpected(fmt::format("cannot add {} to {}: {}", e.name, scratch.string(), msg));
    }
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(idx), kEntryTime, 0);
  }
  // The archive is written out here; the calls above only recorded its entries. A failed zip_close
  // leaves the handle open, so it has to be discarded to release it.
  if (zip_close(z) != 0) {
    std::string msg = zip_strerror(z);
    zip_discard(z);
    return std::unexpected(fmt::format("cannot write {}: {}", scratch.string(), msg));
  }
  // The archive goes back as bytes so that it can pass through writeAtomically like the other
  // files. The scratch file is removed before the read is judged, so a failed read does not leave
  // it behind.
  std::ifstream in(scratch, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  fs::remove(scratch, ec);
  if (!in && !in.eof()) return std::unexpected(fmt::format("cannot read back {}", scratch.string()));
  return bytes;
}

// Carries the count of written files through one seedFiles run. Both methods treat an existing
// target as success and leave the count alone, so a run over a complete folder ends with 0.
struct seeder {
  int written = 0;

  std::expected<void, std::string> file(const fs::path &target, const std::string &bytes, bool executable = false) {
    std::error_code ec;
    if (fs::exists(target, ec)) return {};
    auto r = writeAtomically(target, bytes, executable);
    if (r) ++written;
    return r;
  }

  // Tests for the target before building, so an existing archive costs no compression. The scratch
  // suffix differs from the one writeAtomically adds, which keeps the two steps apart. The final
  // write and the count are left to file().
  std::expected<void, std::string> zip(const fs::path &target, const std::vector<zipEntry> &entries) {
    std::error_code ec;
    if (fs::exists(target, ec)) return {};
    fs::create_directories(target.parent_path(), ec);
    fs::path scratch = target;
    scratch += ".zip-tmp";
    auto bytes = buildZip(scratch, entries);
    if (!bytes) return std::unexpected(bytes.error());
    return file(target, *bytes);
  }
};

}  // namespace

// Any platform other than "windows" selects the Linux build. With a build present, tools share the
// same bytes, as name and version matter to the fallback script alone. A build file that is
// unreadable or empty also leads to the script.
std::string testToolProgram(const std::string &platform, std::string_view name, std::string_view version) {
#ifdef OSTRAKIT_TESTTOOL_LINUX
  const fs::path build = platform == "windows" ? fs::path(OSTRAKIT_TESTTOOL_WINDOWS) : fs::path(OSTRAKIT_TESTTOOL_LINUX);
  std::ifstream in(build, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.good() || in.eof())
    if (!bytes.empty()) return bytes;
#else
  (void)platform;
#endif
  return standInProgram(name, version);
}

fs::path storeFile(const fs::path &dataDir) { return dataDir / "devserver.sqlite3"; }
fs::path configRoot(const fs::path &dataDir) { return dataDir / "config"; }
fs::path downloadRoot(const fs::path &dataDir) { return dataDir / "download"; }
fs::path siteRoot(const fs::path &dataDir) { return dataDir / "site"; }

std::span<const seedTool> seedTools() { return kTools; }

// The version is part of the name, so two versions of a tool have different paths: ui_editor gives
// /tools/ui_editor-3.2.1.zip, and res_calc, an exe, gives /tools/res_calc-1.0.4.exe. The leading
// slash lets callers append the path to a base address that has no trailing slash.
std::string toolArtifactPath(const seedTool &t) {
  return fmt::format("/tools/{}-{}.{}", t.key, t.version, t.artifact == artifactKind::zip ? "zip" : "exe");
}

std::string gmPolicyText(const std::string &downloadBase) {
  return fmt::format("open={}\nupdate1={}\nupdate2={}/ostrakit/Ostrakit.exe\n", kDevClientVersion, kDevClientVersion,
                     downloadBase);
}

std::string toolPolicyText(const seedTool &t, const std::string &downloadBase) {
  return fmt::format("update1={}\nupdate2={}{}\n", t.version, downloadBase, toolArtifactPath(t));
}

// Stops at the first error and returns it. Files written before that stay, and the next run skips
// them and goes on with the rest. Existence is the whole test; contents are not compared.
std::expected<int, std::string> seedFiles(const fs::path &dataDir, const seedAddresses &addr) {
  seeder s;
  const fs::path verification = configRoot(dataDir) / "Verification";
  const fs::path download = downloadRoot(dataDir);
  const fs::path site = siteRoot(dataDir);

  if (auto r = s.file(verification / "gm.txt", gmPolicyText(addr.downloadBase)); !r) return std::unexpected(r.error());

  for (const seedTool &t : kTools) {
    // Made afresh for each tool, because the damaged one is cut in place. The min below keeps
    // resize from padding a program shorter than 4000 bytes with zeros.
    std::string program = testToolProgram(addr.toolPlatform, t.name, t.version);
    // One tool is served damaged, cut short as a broken download leaves a
    // program, so the page's re-download of a corrupt tool can be walked.
    if (t.key == kDamagedTool) program.resize(std::min<std::size_t>(program.size(), 4000));
    switch (t.source) {
      case toolSource::conf: {
        // Named after confName, not key: the policy of vell_engine_cvt is xhtovell.txt.
        fs::path policy = verification / (std::string(t.confName) + ".txt");
        if (auto r = s.file(policy, toolPolicyText(t, addr.downloadBase)); !r) return std::unexpected(r.error());
        // substr(1) drops the leading slash. With it the right operand would be an absolute path,
        // and operator/ would discard the download folder and place the file outside the data
        // folder.
        fs::path artifact = download / toolArtifactPath(t).substr(1);
        if (t.artifact == artifactKind::zip) {
          std::vector<zipEntry> entries = {{std::string(t.exePath), program},
                                           {"readme.txt", toolReadme(t)},
                                           {"data/", ""},
                                           {"data/settings.ini", toolSettings(t)}};
          if (auto r = s.zip(artifact, entries); !r) return std::unexpected(r.error());
        } else if (auto r = s.file(artifact, program, true); !r) {
          return std::unexpected(r.error());
        }
        break;
      }
      case toolSource::direct: {
        // drop_rate lives on the tool site, the others on the download server.
        fs::path target = t.key == "drop_rate" ? site / "tool" / "down" / "爆率调整工具" / std::string(t.exePath)
                                               : download / "tooltarrowby" / std::string(t.exePath);
        if (auto r = s.file(target, program, true); !r) return std::unexpected(r.error());
        break;
      }
      case toolSource::browser:
        break;  // the site stand-in answers its download page
      case toolSource::files: {
        // The two files are checked one by one, so deleting Config.txt brings back that file alone
        // on the next run.
        fs::path dir = download / "tooltarrowby" / "FTP";
        if (auto r = s.file(dir / "FTPServer.exe", program, true); !r) return std::unexpected(r.error());
        if (auto r = s.file(dir / "Config.txt", "[ftp]\r\nport=2121\r\nroot=.\r\nuser=gm\r\n"); !r)
          return std::unexpected(r.error());
        break;
      }
    }
  }

  // Environment pack link of the tool hall that the browser downloads.
  if (auto r = s.file(download / "ostra2" / "DirectX_Setup.exe", testToolProgram(addr.toolPlatform, "DirectX_Setup", "9.0c"), true); !r)
    return std::unexpected(r.error());
  return s.written;
}

// Reads the mark, adds the accounts that are missing, then sets the mark. A failure in between
// leaves it unset, so the next start tries again and passes over accounts that already exist. Once
// it is set, an account deleted later is not created again.
std::expected<void, std::string> seedAccounts(sqliteStore &store, const serveOptions &o) {
  {
    auto tx = store.begin(false);
    if (!tx) return std::unexpected(tx.error());
    auto done = tx.query("SELECT value FROM meta WHERE name = 'accounts_seeded'");
    if (!done) return std::unexpected(done.error());
    if (!done->empty()) return {};
  }
  struct account {
    const std::string &name;
    const std::string &password;
    bool admin;
  };
  for (const account &a : {account{o.demoUser, o.demoPassword, false}, account{o.adminUser, o.adminPassword, true}}) {
    {
      // This read transaction ends with its block, before addUser is handed the store itself.
      auto tx = store.begin(false);
      if (!tx) return std::unexpected(tx.error());
      auto existing = passwordHashOf(tx, a.name);
      if (!existing) return std::unexpected(existing.error());
      if (*existing) continue;  // added by hand before the first start
    }
    if (auto r = addUser(store, a.name, a.password, a.admin); !r)
      return std::unexpected(fmt::format("seed account {}: {}", a.name, r.error()));
    std::printf("seeded %s account %s\n", a.admin ? "administrator" : "user", a.name.c_str());
  }
  auto tx = store.begin(true);
  if (!tx) return std::unexpected(tx.error());
  auto mark = tx.exec("INSERT OR REPLACE INTO meta (name, value) VALUES ('accounts_seeded', '1')");
  if (!mark) return std::unexpected(mark.error());
  if (auto c = tx.commit(); !c) return std::unexpected(c.error());
  return {};
}

}  // namespace devserver
