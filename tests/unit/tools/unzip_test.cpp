// Unpacking tool archives: hostile entry names never land outside the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "common/testserver.h"
#include "common/testtool.h"
#include "common/zipfixture.h"
#include "tools/unzip.h"
#include "tools/ziplib.h"

TEST(Unzip, EntryNamesStayInsideTheFolder) {
  struct row {
    const char* name;
    const char* target;  // "" : skipped
  };
  const row rows[] = {
      {"bin/tool.exe", "bin/tool.exe"},
      {"bin\\tool.exe", "bin/tool.exe"},
      {"/abs/tool.exe", "abs/tool.exe"},
      {"\\\\server\\share\\x", "server/share/x"},
      {"./a//b/./c", "a/b/c"},
      {"../evil", ""},
      {"a/../../evil", ""},
      {"..\\evil", ""},
      {"a\\..\\..\\evil", ""},
      {"name..txt", ""},  // ".." anywhere, as the tool paths are checked
      {"C:/Windows/evil.dll", ""},
      {"C:evil.dll", ""},
      {"tool.exe:stream", ""},
      {"a\xEF\xBC\x8F" "evil", ""},                // full-width solidus
      {"a\xE2\x88\x95" "b", ""},                  // division slash
      {"a\xEF\xBC\xBC" "b", ""},                  // full-width reverse solidus
      {"line\nbreak", ""},
      {"地图/编辑器.exe", "地图/编辑器.exe"},
      {"/", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(entryTarget(r.name), r.target) << r.name;
}

TEST(Unzip, UnpacksFilesAndFoldersAndWritesNoLinks) {
  scratchDir dir;
  const auto zip = dir.path / "t.zip";
  ASSERT_TRUE(writeZip(zip, {
                                {"empty/", "", zipEntry::folder},
                                {"bin/tool", "program"},
                                {"/lead/x.txt", "lead"},
                                {"../outside.txt", "escape"},
                                {"..\\outside2.txt", "escape"},
                                {"C:/outside3.txt", "escape"},
                                {"link", "/etc/passwd", zipEntry::symlink},
                                {"bin/tool", "program v2"},  // a later entry of the same name wins
                            }));
  const auto folder = dir.path / "tool";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "kept.txt") << "not in the archive";
  ASSERT_TRUE(unzipTo(zip, folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "empty"));
  EXPECT_EQ(readWhole(folder / "bin/tool"), "program v2");
  EXPECT_EQ(readWhole(folder / "lead/x.txt"), "lead");
  EXPECT_EQ(readWhole(folder / "kept.txt"), "not in the archive");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
  EXPECT_EQ(readWhole(folder / "link"), "/etc/passwd");
  for (const char* n : {"outside.txt", "outside2.txt", "outside3.txt"}) EXPECT_FALSE(std::filesystem::exists(dir.path / n));
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dir.path)) ++count;
  EXPECT_EQ(count, 9u);  // t.zip, tool/, empty/, bin/, tool, lead/, x.txt, kept.txt, link
}

TEST(Unzip, ALinkAtAnEntrysTargetIsReplacedNotWrittenThrough) {
  scratchDir dir;
  const auto zip = dir.path / "t.zip";
  ASSERT_TRUE(writeZip(zip, {{"tool.exe", "program"}, {"bin/data.txt", "data"}}));
  const auto folder = dir.path / "tool";
  std::filesystem::create_directories(folder / "bin");
  // Links left where the archive's files go, one naming a file outside the
  // folder, one naming nothing.
  std::ofstream(dir.path / "outside.txt") << "outside";
  std::filesystem::create_symlink(dir.path / "outside.txt", folder / "tool.exe");
  std::filesystem::create_symlink(dir.path / "nowhere.txt", folder / "bin" / "data.txt");
  ASSERT_TRUE(unzipTo(zip, folder));
  EXPECT_EQ(readWhole(dir.path / "outside.txt"), "outside");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "nowhere.txt"));
  for (const char* n : {"tool.exe", "bin/data.txt"}) EXPECT_FALSE(std::filesystem::is_symlink(folder / n)) << n;
  EXPECT_EQ(readWhole(folder / "tool.exe"), "program");
  EXPECT_EQ(readWhole(folder / "bin/data.txt"), "data");
}

TEST(Unzip, LeftoversOfAnUnpackingEndedMidwayAreSweptFromTheFoldersItWrites) {
  scratchDir dir;
  const auto zip = dir.path / "t.zip";
  ASSERT_TRUE(writeZip(zip, {{"tool.exe", "program"}, {"bin/data.txt", "data"}}));
  const auto folder = dir.path / "tool";
  std::filesystem::create_directories(folder / "bin");
  std::filesystem::create_directories(folder / "other");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  struct row {
    const char* name;
    bool old;
    bool swept;
  };
  const row rows[] = {
      {"bin/.data.txt.0123456789abcdef.tmp", true, true},
      {".tool.exe.fedcba9876543210.tmp", true, true},
      {".other.exe.0123456789abcdef.tmp", true, true},  // any entry's name
      {"bin/.data.txt.0123456789abcdef.tmp.keep", true, false},
      {"bin/.data.txt.0123456789ABCDEF.tmp", true, false},
      {"bin/data.0123456789abcdef.tmp", true, false},  // no leading dot: the tool's own
      {"bin/.young.0123456789abcdef.tmp", false, false},  // another unpacking may be writing it
      {"other/.x.0123456789abcdef.tmp", true, false},  // a folder this archive does not write
  };
  for (const auto& r : rows) {
    std::ofstream(folder / r.name) << "left";
    if (r.old) std::filesystem::last_write_time(folder / r.name, old);
  }
  ASSERT_TRUE(unzipTo(zip, folder));
  for (const auto& r : rows) EXPECT_EQ(std::filesystem::exists(folder / r.name), !r.swept) << r.name;
  EXPECT_EQ(readWhole(folder / "bin/data.txt"), "data");
}

TEST(Unzip, DamagedArchivesFail) {
  scratchDir dir;
  const auto folder = dir.path / "tool";
  // A CRC mismatch: one byte of a stored entry changed.
  const auto zip = dir.path / "crc.zip";
  const std::string data(5000, 'A');
  ASSERT_TRUE(writeZip(zip, {{"first.txt", "fine"}, {"big.bin", data, zipEntry::file, true}}));
  std::string bytes = readWhole(zip);
  const auto at = bytes.find(data);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2500] = 'B';
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  auto r = unzipTo(zip, folder);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("CRC"), std::string::npos) << r.error();
  EXPECT_EQ(readWhole(folder / "first.txt"), "fine");  // what came before the fault stays

  const auto notZip = dir.path / "not.zip";
  std::ofstream(notZip) << "<html>not found</html>";
  r = unzipTo(notZip, folder);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("安装包不是有效的 zip 格式: ")) << r.error();
  r = unzipTo(dir.path / "missing.zip", folder);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("安装包不是有效的 zip 格式: ")) << r.error();
}

// An archive is measured before anything is written: too many entries, an
// unpacked total far beyond its packed size, or more than the disk holds
// are refused, and the folder stays as it was.
TEST(Unzip, OversizedArchivesAreRefusedBeforeWriting) {
  scratchDir d;
  std::vector<zipEntry> many;
  for (int i = 0; i < 12; ++i) many.push_back({"f" + std::to_string(i) + ".txt", "x"});
  writeZip(d.path / "many.zip", many);
  writeZip(d.path / "bomb.zip", {{"zeros.bin", std::string(40 << 20, '\0')}});
  struct row {
    const char* archive;
    archiveLimits limits;
    const char* freeBytes;  // nullptr: the real disk
    std::string error;
  } rows[] = {
      {"many.zip", {.maxEntries = 10}, nullptr, "安装包文件数过多(12 个,上限 10 个)"},
      {"bomb.zip", {}, nullptr, "安装包解压后过大(40 MB,超过压缩包的 200 倍)"},
      {"bomb.zip", {.maxRatio = 1u << 20}, "52428800", "磁盘空间不足: 需要 104 MB, 可用 50 MB"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.archive);
    if (r.freeBytes) ::setenv("OSTRAKIT_TEST_FREE_BYTES", r.freeBytes, 1);
    const auto got = unzipTo(d.path / r.archive, d.path / "out", nullptr, r.limits);
    ::unsetenv("OSTRAKIT_TEST_FREE_BYTES");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.error);
    EXPECT_FALSE(std::filesystem::exists(d.path / "out"));
  }
  EXPECT_TRUE(unzipTo(d.path / "many.zip", d.path / "out"));
}

// libzip is opened when an install first needs it; one that cannot be opened
// is a clear error, not a crash.
TEST(Unzip, AMissingZipLibraryIsAnError) {
  const auto missing = loadZipFunctions("libostrakit-no-such-zip.so.4");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("libostrakit-no-such-zip.so.4"), std::string::npos) << missing.error();
  const auto system = loadZipFunctions();
  ASSERT_TRUE(system) << system.error();
  EXPECT_NE(system->open, nullptr);
}
