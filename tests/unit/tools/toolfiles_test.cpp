// An installed tool's file list and what is done with it: written by every
// install (merged across the files of one tool, one list per tool in a shared
// folder), checked by the repair, and the uninstall that removes exactly the
// listed files.
#include <gtest/gtest.h>

#include <fstream>

#include "common/testserver.h"
#include "common/testtool.h"
#include "common/zipfixture.h"
#include "os/paths.h"
#include "tools/tooldownload.h"
#include "tools/toolfiles.h"
#include "tools/toolmanifest.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

// A server of zips and plain files, and a shell folder to install into.
struct installs {
  testServer server;
  scratchDir shell{"ostrakit-shell"};
  std::map<std::string, std::string> files;
  installs() {
    server.server().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto it = files.find(req.matches[1]);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
  }
  void zip(const std::string& name, const std::vector<zipEntry>& entries) {
    scratchDir d;
    writeZip(d.path / "z.zip", entries);
    files[name] = readWhole(d.path / "z.zip");
  }
  void run(const std::string& key, const std::string& name, const std::string& exe = "main.exe",
           const std::string& dir = "Tools/Shared") {
    dlState state;
    state.downloading = true;
    const auto r = downloadInstall({.toolKey = key, .url = server.base() + "/" + name, .installDir = dir, .exePath = exe},
                                   state, shell.path);
    ASSERT_TRUE(r) << r.error();
  }
  fs::path folder(const std::string& dir = "Tools/Shared") const { return shell.path / dir; }
};

std::vector<std::string> listedPaths(const fs::path& folder, const std::string& key) {
  std::vector<std::string> out;
  if (const auto m = readManifest(folder, key))
    for (const auto& f : m->files) out.push_back(f.path);
  return out;
}

}  // namespace

TEST(ToolManifest, EveryInstallRecordsItsFilesAndTheCheckFindsDamage) {
  installs in;
  in.zip("a.zip", {{"a.exe", "tool a"}, {"lib/", "", zipEntry::folder}, {"lib/core.dll", std::string(70000, 'c')},
                   {"data\\levels.txt", "levels"}, {manifestFileName("a"), "not ours to write"}});
  in.files["b.ini"] = "config";
  in.run("a", "a.zip");
  // A second file of the same tool joins its list.
  in.run("a", "b.ini", "b.ini");
  const fs::path folder = in.folder();
  EXPECT_EQ(listedPaths(folder, "a"),
            (std::vector<std::string>{"a.exe", "lib/core.dll", "data/levels.txt", "b.ini"}));
  const auto m = readManifest(folder, "a");
  ASSERT_TRUE(m);
  for (const auto& f : m->files) {
    const auto now = describeFile(folder / pathFromText(f.path), f.path);
    ASSERT_TRUE(now) << f.path;
    EXPECT_EQ(now->size, f.size) << f.path;
    EXPECT_EQ(now->crc, f.crc) << f.path;
  }
  // The entry named like a list was not unpacked over it.
  EXPECT_EQ(readManifest(folder, "a")->toolKey, "a");
  EXPECT_TRUE(isManifestFileName(manifestFileName("a")));
  EXPECT_NE(manifestFileName("a"), manifestFileName("b"));
  EXPECT_FALSE(isManifestFileName(".ostrakit-xyz.manifest"));
  EXPECT_TRUE(damagedFiles(folder, *m).empty());

  // A deleted file, and a changed one of the same size.
  fs::remove(folder / "lib/core.dll");
  writeText(folder / "data/levels.txt", "LEVELS");
  EXPECT_EQ(damagedFiles(folder, *m), (std::vector<std::string>{"lib/core.dll", "data/levels.txt"}));
  // A new install of the zip repairs it; the list still holds the other file.
  in.run("a", "a.zip");
  EXPECT_TRUE(damagedFiles(folder, *readManifest(folder, "a")).empty());
  EXPECT_EQ(listedPaths(folder, "a").size(), 4u);
}

TEST(ToolManifest, UnreadableListsAndPathsOutsideTheFolderCountForNothing) {
  scratchDir d;
  EXPECT_FALSE(readManifest(d.path, "k"));
  writeText(d.path / manifestFileName("k"), "{torn");
  EXPECT_FALSE(readManifest(d.path, "k"));
  // Another key's list under this key's name is not this tool's.
  writeText(d.path / manifestFileName("k"), R"({"tool_key":"other","files":[]})");
  EXPECT_FALSE(readManifest(d.path, "k"));
  writeText(d.path / manifestFileName("k"),
            R"({"tool_key":"k","files":[{"path":"ok.exe","size":1,"crc32":"0000000a"},)"
            R"({"path":"../outside.txt","size":1,"crc32":"0000000a"},{"path":"/etc/passwd","size":1,"crc32":"0000000a"},)"
            R"({"path":"c:x","size":1,"crc32":"0000000a"},{"path":"a//b","size":1,"crc32":"0000000a"},)"
            R"({"path":"x.exe","size":1,"crc32":"zz"}]})");
  const auto m = readManifest(d.path, "k");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->files.size(), 1u);
  EXPECT_EQ(m->files[0].path, "ok.exe");
}

// Two tools in one folder, a file both list, and a file the user made: each
// uninstall removes only its own files and the folders that became empty.
TEST(ToolUninstall, SharedFolderKeepsTheOtherToolAndTheUsersFiles) {
  installs in;
  in.zip("a.zip", {{"a.exe", "a"}, {"common/lib.dll", "shared lib"}, {"a-data/levels/1.txt", "1"}});
  in.zip("b.zip", {{"b.exe", "b"}, {"common/lib.dll", "shared lib"}});
  in.run("a", "a.zip", "a.exe");
  in.run("b", "b.zip", "b.exe");
  const fs::path folder = in.folder();
  writeText(folder / "notes.txt", "mine");
  writeText(folder / "a-data/my-save.dat", "mine too");
  // A file outside the folder of the same name as a listed one is never touched.
  writeText(in.shell.path / "Tools/a.exe", "outside");

  auto r = uninstallFiles(folder, "a", "a.exe");
  EXPECT_TRUE(r.listed);
  EXPECT_EQ(r.removed, 2);  // a.exe, a-data/levels/1.txt
  EXPECT_EQ(r.shared, 1);   // common/lib.dll stays for b
  EXPECT_TRUE(r.failed.empty());
  std::sort(r.left.begin(), r.left.end());
  EXPECT_EQ(r.left, (std::vector<std::string>{"a-data/my-save.dat", "notes.txt"}));
  EXPECT_FALSE(r.folderGone);
  EXPECT_FALSE(fs::exists(folder / "a.exe"));
  EXPECT_FALSE(fs::exists(folder / "a-data/levels"));  // became empty
  EXPECT_TRUE(fs::exists(folder / "a-data/my-save.dat"));
  EXPECT_EQ(readWhole(folder / "common/lib.dll"), "shared lib");
  EXPECT_FALSE(readManifest(folder, "a"));
  EXPECT_TRUE(readManifest(folder, "b"));
  EXPECT_EQ(readWhole(in.shell.path / "Tools/a.exe"), "outside");

  // The last tool out takes the shared file; the user's files stay.
  r = uninstallFiles(folder, "b", "b.exe");
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(r.shared, 0);
  EXPECT_FALSE(fs::exists(folder / "common"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  fs::remove(folder / "notes.txt");
  fs::remove_all(folder / "a-data");

  // With nothing of anyone left, the folder goes too.
  in.run("a", "a.zip", "a.exe");
  r = uninstallFiles(folder, "a", "a.exe");
  EXPECT_TRUE(r.left.empty());
  EXPECT_TRUE(r.folderGone);
}

TEST(ToolUninstall, WithoutAListOnlyTheMainFileGoes) {
  scratchDir d;
  const fs::path folder = d.path / "Tool";
  writeText(folder / "bin/tool.exe", "tool");
  writeText(folder / "bin/helper.dll", "helper");
  auto r = uninstallFiles(folder, "old", "bin\\tool.exe");
  EXPECT_FALSE(r.listed);
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(r.left, (std::vector<std::string>{"bin/helper.dll"}));
  EXPECT_FALSE(fs::exists(folder / "bin/tool.exe"));
  EXPECT_TRUE(fs::exists(folder / "bin/helper.dll"));

  // A listed path through a folder that is a link to elsewhere is not followed.
  scratchDir elsewhere;
  writeText(elsewhere.path / "victim.txt", "keep me");
  fs::create_directory_symlink(elsewhere.path, folder / "link");
  ASSERT_TRUE(writeManifest(folder, {"linked", {{"link/victim.txt", 7, 0}}}));
  r = uninstallFiles(folder, "linked", "x.exe");
  EXPECT_EQ(r.removed, 0);
  EXPECT_EQ(r.failed, (std::vector<std::string>{"link/victim.txt"}));
  EXPECT_EQ(readWhole(elsewhere.path / "victim.txt"), "keep me");
}
