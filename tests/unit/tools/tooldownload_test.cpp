// Tool download and install: the task's steps against real servers and a real
// proxy, and the two routes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/faultserver.h"
#include "common/redirectchain.h"
#include "common/testserver.h"
#include "common/testtool.h"
#include "common/tinyproxy.h"
#include "common/zipfixture.h"
#include "os/paths.h"
#include "tools/lockedfile.h"
#include "tools/running.h"
#include "tools/tooldownload.h"
#include "tools/toolmanifest.h"

using namespace std::chrono_literals;

namespace {

// Builds a response head for the servers that write raw bytes. Every line in fields must bring its
// own CRLF, because Connection: close and the blank line that ends the head follow directly.
std::string head(const std::string& status, const std::string& fields) {
  return "HTTP/1.1 " + status + "\r\n" + fields + "Connection: close\r\n\r\n";
}

// No proxy in the environment unless a test sets one.
struct noProxyEnv {
  // Clearing at both ends matters: the constructor removes what the machine has set, and the
  // destructor removes what a test set itself, even when an ASSERT leaves the test early. Both
  // spellings of each name are cleared.
  noProxyEnv() { clear(); }
  ~noProxyEnv() { clear(); }
  static void clear() {
    for (const char* n : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(n);
  }
};

// One install into a shell folder of its own, with its own state. A new object therefore starts
// with an empty folder and cannot continue a partial file that an earlier one left; tests that
// want to continue call downloadInstall again on the same shell path.
struct install {
  scratchDir shell{"ostrakit-shell"};
  dlState state;
  std::expected<void, std::string> run(const std::string& url, const std::string& dir = "Tools/Map",
                                       const std::string& exe = "map.exe", const std::string& key = "map") {
    state.downloading = true;
    return downloadInstall({.toolKey = key, .url = url, .installDir = dir, .exePath = exe}, state, shell.path);
  }
  std::filesystem::path file(const std::string& rel) const { return shell.path / rel; }
};

// The archive is written to a scratch folder and read back whole, so the returned bytes do not
// depend on that folder, which goes when the function returns.
std::string zipBytes(const std::vector<zipEntry>& entries) {
  scratchDir d;
  writeZip(d.path / "z.zip", entries);
  return readWhole(d.path / "z.zip");
}

}  // namespace

TEST(ToolDownload, PlainFileReplacesTheMainFileAndArchivesUnpack) {
  noProxyEnv env;
  testServer server;
  const std::string program(150000, 'P');
  // The main file sits at the top of the archive and a.txt one folder down, so the checks below
  // see both a plain and a nested entry land under the install folder.
  const std::string archive = zipBytes({{"Tools/", "", zipEntry::folder}, {"map.exe", "from the archive"}, {"data/a.txt", "a"}});
  server.server().Get("/t/map.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(program, "application/octet-stream");
  });
  server.server().Get("/t/pack.ZIP", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive, "application/octet-stream");
  });
  server.server().Get("/t/typed", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive, "application/x-zip-compressed");
  });
  server.server().Get("/t/typed.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(program, "application/zip");
  });
  const std::string other = zipBytes({{"readme.txt", "no program here"}});
  server.server().Get("/t/other.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(other, "application/zip");
  });

  install in;
  std::filesystem::create_directories(in.file("Tools/Map"));
  std::ofstream(in.file("Tools/Map/map.exe")) << "old version";
  ASSERT_TRUE(in.run(server.base() + "/t/map.exe"));
  EXPECT_EQ(readWhole(in.file("Tools/Map/map.exe")), program);
  EXPECT_FALSE(std::filesystem::exists(in.file("Tools/Map/.download_tmp")));
  // All 150000 of 150000 bytes arrived, hence 100 percent.
  EXPECT_EQ(in.state.written, 150000);
  EXPECT_EQ(in.state.total, 150000);
  EXPECT_EQ(in.state.percent, 100);
  EXPECT_EQ(in.state.phase, "data");
  // Its file list holds the size and checksum of what arrived, whether the
  // checksum was taken as the bytes passed or by reading the file back.
  const auto expected = describeFile(in.file("Tools/Map/map.exe"), "map.exe");
  ASSERT_TRUE(expected);
  // Each round installs into a fresh shell folder, and its list must give the same size and
  // checksum that describeFile took from the first install's file.
  for (const char* refused : {"", "direct-open"}) {
    ::setenv("OSTRAKIT_TEST_FAIL", refused, 1);
    install again;
    ASSERT_TRUE(again.run(server.base() + "/t/map.exe")) << refused;
    ::unsetenv("OSTRAKIT_TEST_FAIL");
    const auto listed = readManifest(again.file("Tools/Map"), "map");
    ASSERT_TRUE(listed && listed->files.size() == 1) << refused;
    EXPECT_EQ(listed->files[0].path, "map.exe");
    EXPECT_EQ(listed->files[0].size, expected->size) << refused;
    EXPECT_EQ(listed->files[0].crc, expected->crc) << refused;
  }
  // Downloaded programs can be started.
  EXPECT_NE(std::filesystem::status(in.file("Tools/Map/map.exe")).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);

  // The first address is known as an archive by its ending, in capitals, and the second by its
  // media type alone. The folder is given with a backslash and must still become Tools/Zip.
  for (const char* url : {"/t/pack.ZIP", "/t/typed"}) {
    install z;
    ASSERT_TRUE(z.run(server.base() + url, "Tools\\Zip")) << url;
    EXPECT_EQ(readWhole(z.file("Tools/Zip/map.exe")), "from the archive");
    EXPECT_EQ(readWhole(z.file("Tools/Zip/data/a.txt")), "a");
    EXPECT_FALSE(std::filesystem::exists(z.file("Tools/Zip/.download_tmp")));
  }
  install typedExe;
  ASSERT_TRUE(typedExe.run(server.base() + "/t/typed.exe"));  // typed as zip, but an .exe address: a plain file
  EXPECT_EQ(readWhole(typedExe.file("Tools/Map/map.exe")), program);

  // An archive without the main file unpacks; the tool still counts as not installed.
  install withoutMain;
  ASSERT_TRUE(withoutMain.run(server.base() + "/t/other.zip"));
  EXPECT_EQ(readWhole(withoutMain.file("Tools/Map/readme.txt")), "no program here");
  EXPECT_FALSE(std::filesystem::exists(withoutMain.file("Tools/Map/map.exe")));
}

TEST(ToolDownload, TenRedirectsAreFollowedAndAnEleventhFails) {
  noProxyEnv env;
  testServer server;
  serveRedirectChain(server.server(), "tool bytes");
  // Ten is the last count that passes and eleven, below, the first that fails, so a limit moved by
  // one in either direction breaks this test.
  for (int n : {1, 10}) {
    install in;
    const auto got = in.run(server.base() + "/r/" + std::to_string(n) + "/map.exe");
    ASSERT_TRUE(got) << n << " redirects: " << got.error();
    EXPECT_EQ(readWhole(in.file("Tools/Map/map.exe")), "tool bytes");
  }
  install in;
  const auto got = in.run(server.base() + "/r/11/map.exe");
  ASSERT_FALSE(got);
  // Too many redirects are told with the same text as a server that cannot be reached.
  EXPECT_EQ(got.error(), "连接下载服务器失败");
  EXPECT_FALSE(std::filesystem::exists(in.file("Tools/Map/map.exe")));
}

TEST(ToolDownload, FailuresCarryThePageTexts) {
  noProxyEnv env;
  testServer server;
  server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server.server().Get("/bad.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("not an archive", "application/zip");
  });
  struct row {
    std::string url, error;
  };
  const row rows[] = {
      {server.base() + "/gone", "下载失败 HTTP 404"},
      {deadBase() + "/x.exe", "连接下载服务器失败"},
  };
  for (const auto& r : rows) {
    install in;
    const auto got = in.run(r.url);
    ASSERT_FALSE(got) << r.url;
    EXPECT_EQ(got.error(), r.error);
  }
  install in;
  const auto got = in.run(server.base() + "/bad.zip");
  ASSERT_FALSE(got);
  // Only the start is compared, as more detail follows the colon. The temporary file must be gone
  // as well: a complete download that is no archive is of no use to a later attempt.
  EXPECT_TRUE(got.error().starts_with("安装包不是有效的 zip 格式: ")) << got.error();
  EXPECT_FALSE(std::filesystem::exists(in.file("Tools/Map/.download_tmp")));

  // The body stalls after 100 KB: the attempt ends with what it had.
  faultServer stall([](const std::string&, faultServer::conn& c) {
    // 104858 bytes are a tenth of 1048576, rounded up, which the error below tells as 0.1MB. The
    // head announces 500000, so the client has to wait for more.
    c.send(head("200 OK", "Content-Length: 500000\r\n") + std::string(104858, 'x'));
    c.stall(20s);
  });
  install slow;
  const auto start = std::chrono::steady_clock::now();
  const auto stalled = slow.run(stall.base() + "/x.exe");
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "下载中断(已下载 0.1MB,可能被安全软件拦截)");
  // The lower bound shows that the client really waited for the stalled body instead of giving up
  // at once. There is no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 14s);
}

TEST(ToolDownload, FailedReplaceKeepsTheOldTool) {
  noProxyEnv env;
  testServer server;
  server.server().Get("/map.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("new version", "application/octet-stream");
  });
  install in;
  // A main file that cannot be replaced (here a folder that holds files).
  std::filesystem::create_directories(in.file("Tools/Map/map.exe"));
  // This file makes the folder non-empty, so no rename can put a file in its place, and it shows
  // afterwards that the target was not cleared before the replace was tried.
  std::ofstream(in.file("Tools/Map/map.exe/inside")) << "old tool";
  const auto got = in.run(server.base() + "/map.exe");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("rename ")) << got.error();
  EXPECT_EQ(readWhole(in.file("Tools/Map/map.exe/inside")), "old tool");
  EXPECT_FALSE(std::filesystem::exists(in.file("Tools/Map/.download_tmp")));
  EXPECT_EQ(logLinesWith("box_debug.log", "下载归位失败: ").size() > 0, true);

  // The decision rests on the message text alone: a file in use or a denied access counts as
  // locked, in English or Chinese, while a rename that failed for another reason does not.
  EXPECT_TRUE(isFileLocked("The process cannot access the file because it is being used by another process."));
  EXPECT_TRUE(isFileLocked("rename a b: Access is denied."));
  EXPECT_TRUE(isFileLocked("另一个程序正在使用此文件，进程无法访问。"));
  EXPECT_FALSE(isFileLocked("rename a b: Is a directory"));
  EXPECT_FALSE(isFileLocked(""));
}

TEST(ToolDownload, FallsBackToTheSystemProxy) {
  noProxyEnv env;
  // The server refuses every request that did not come through the proxy.
  faultServer server([](const std::string& req, faultServer::conn& c) {
    // The Via field tells the two routes apart. A direct request lacks the proxy's name and has
    // its connection reset without any answer, so the client sees a failed connection and not an
    // HTTP status.
    if (requestHeader(req, "via").find("ostrakit-test-proxy") == std::string::npos) {
      c.reset();
      return;
    }
    if (req.find("/stall.exe") != std::string::npos) {
      // Only 1000 of the 100000 announced bytes are sent before the pause, so the download is
      // still in its body when the cancel comes.
      c.send(head("200 OK", "Content-Length: 100000\r\n") + std::string(1000, 's'));
      c.stall(30s);
      return;
    }
    c.send(head("200 OK", "Content-Length: 9\r\n") + "via proxy");
  });
  scratchDir d;
  tinyProxy proxy(d.path);
  ASSERT_TRUE(proxy.running()) << "tinyproxy did not start";

  // With no proxy in the environment there is nothing to fall back to, so the reset is the final
  // result.
  install direct;
  auto got = direct.run(server.base() + "/map.exe");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "连接下载服务器失败");

  ::setenv("http_proxy", proxy.url().c_str(), 1);
  install viaProxy;
  got = viaProxy.run(server.base() + "/map.exe");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(readWhole(viaProxy.file("Tools/Map/map.exe")), "via proxy");
  // The log entry proves that the direct route was tried first and failed; the right file contents
  // alone would not show that.
  EXPECT_EQ(logLinesWith("box_debug.log", "下载直连通道失败: url=" + server.base()).empty(), false);

  // When the proxy fails too, the direct attempt's error is the one told.
  ::setenv("http_proxy", deadBase().c_str(), 1);
  install both;
  got = both.run(server.base() + "/map.exe");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "连接下载服务器失败");
  // The error is the direct attempt's, so the phase is what shows that the proxy was tried too.
  EXPECT_EQ(both.state.phase, "proxy");

  // A cancel during the proxy's attempt is a cancel, not the direct failure.
  ::setenv("http_proxy", proxy.url().c_str(), 1);
  install cancelled;
  // Waits for the first body bytes, which can only come through the proxy since direct requests
  // are reset, and then cancels. The wait is bounded at 1000 times 10 ms, about 10 s, so the
  // cancel is set even if nothing arrives.
  std::thread canceller([&] {
    for (int i = 0; i < 1000 && cancelled.state.writtenNow() == 0; ++i) std::this_thread::sleep_for(10ms);
    cancelled.state.cancel = true;
  });
  got = cancelled.run(server.base() + "/stall.exe");
  // The join has to come before the ASSERT: leaving the test with a joinable std::thread would end
  // the whole program.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "已取消下载");
  EXPECT_EQ(cancelled.state.phase, "data");
}

// Each round downloads the same address twice into one shell folder. The first run is cut after
// 100000 of 300000 bytes; the second has to ask for the rest and end with the whole body, whatever
// the server makes of the range.
TEST(ToolDownload, InterruptedDownloadContinuesWhereItStopped) {
  noProxyEnv env;
  std::string body(300000, '\0');
  // The repeating alphabet makes a wrong offset visible. Position 100000 holds 'e' (remainder 4)
  // and position 50000 holds 'c' (remainder 2), so appending the range of mode 2 to the partial
  // file would not give this body.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  // mode: 0 honours Range, 1 ignores it, 2 answers a range that starts elsewhere,
  // 3 answers that the range is past the file's end.
  std::atomic<int> mode{0};
  // The exchange in the handler takes the flag and clears it in one step, so exactly one request
  // is cut each time the test sets it.
  std::atomic<bool> cut{true};
  faultServer server([&](const std::string& req, faultServer::conn& c) {
    const std::string range = requestHeader(req, "range");
    if (cut.exchange(false)) {
      c.send(head("200 OK", "Content-Length: 300000\r\n") + body.substr(0, 100000));
      c.reset();
      return;
    }
    if (range == "bytes=100000-" && mode == 0) {
      c.send(head("206 Partial Content", "Content-Length: 200000\r\nContent-Range: bytes 100000-299999/300000\r\n") +
             body.substr(100000));
    } else if (range == "bytes=100000-" && mode == 2) {
      c.send(head("206 Partial Content", "Content-Length: 250000\r\nContent-Range: bytes 50000-299999/300000\r\n") +
             body.substr(50000));
    } else if (range == "bytes=100000-" && mode == 3) {
      c.send(head("416 Range Not Satisfiable", "Content-Length: 0\r\nContent-Range: bytes */90000\r\n"));
    } else {
      // Reached in mode 1, which ignores the range, and by requests from byte 0, such as the
      // second ones of modes 2 and 3.
      c.send(head("200 OK", "Content-Length: 300000\r\n") + body);
    }
  });
  for (int m : {0, 1, 2, 3}) {
    SCOPED_TRACE(m);
    mode = m;
    cut = true;
    install in;
    auto got = in.run(server.base() + "/map.exe");
    ASSERT_FALSE(got);
    // This file outlives the failed run, and must be gone after the one that succeeds.
    EXPECT_TRUE(std::filesystem::exists(in.file("Tools/Map/.download_tmp.resume")));
    // The server keeps requests from all rounds, so this count is the index of the second run's
    // first request.
    const auto before = server.requests().size();
    // A new state knows nothing of the first run, so the offset can only come from what is on
    // disk. In mode 0 the server sends just 200000 bytes now, yet written must reach 300000: the
    // part already held counts.
    dlState fresh;
    fresh.downloading = true;
    got = downloadInstall({.toolKey = "map", .url = server.base() + "/map.exe", .installDir = "Tools/Map", .exePath = "map.exe"},
                          fresh, in.shell.path);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(readWhole(in.file("Tools/Map/map.exe")), body);
    EXPECT_EQ(fresh.written, 300000);
    EXPECT_EQ(fresh.percent, 100);
    EXPECT_FALSE(std::filesystem::exists(in.file("Tools/Map/.download_tmp.resume")));
    const auto reqs = server.requests();
    EXPECT_EQ(requestHeader(reqs[before], "range"), "bytes=100000-");
    // A range that does not continue the file is not used: the file starts again.
    EXPECT_EQ(reqs.size() - before, m >= 2 ? 2u : 1u);
    if (m >= 2) EXPECT_EQ(requestHeader(reqs.back(), "range"), "bytes=0-");
  }

  // Another address, or another tool, does not continue the file.
  cut = true;
  install other;
  ASSERT_FALSE(other.run(server.base() + "/map.exe"));
  const auto before = server.requests().size();
  dlState fresh;
  // The query alone makes this another address, so the first request must start at byte 0. The
  // mode is still 3 from the loop, but that answer is only given to a range from 100000.
  ASSERT_TRUE(downloadInstall(
      {.toolKey = "map", .url = server.base() + "/map.exe?v=2", .installDir = "Tools/Map", .exePath = "map.exe"}, fresh,
      other.shell.path));
  EXPECT_EQ(requestHeader(server.requests()[before], "range"), "bytes=0-");
}

// Both downloads use the same folder and so the same temporary file name. If they wrote at the
// same time, bytes of one would end up in the other.
TEST(ToolDownload, ToolsSharingAFolderTakeTurnsOnItsTemporaryFile) {
  noProxyEnv env;
  faultServer server([](const std::string& req, faultServer::conn& c) {
    // Each program consists of a single letter chosen by the request line, so one foreign byte is
    // enough to fail the comparison at the end.
    const char fill = req.find("GET /a.exe") == 0 ? 'a' : 'b';
    c.send(head("200 OK", "Content-Length: 400000\r\n"));
    // Eight pieces of 50000 make the announced 400000. The pauses of 20 ms stretch each body to
    // about 160 ms, which gives the two threads time to collide.
    for (int i = 0; i < 8; ++i) {
      c.send(std::string(50000, fill));
      c.stall(20ms);
    }
  });
  scratchDir shell;
  dlState a, b;
  std::expected<void, std::string> ra, rb;
  std::thread ta([&] {
    ra = downloadInstall({.toolKey = "a", .url = server.base() + "/a.exe", .installDir = "Tools/Shared", .exePath = "a.exe"},
                         a, shell.path);
  });
  std::thread tb([&] {
    rb = downloadInstall({.toolKey = "b", .url = server.base() + "/b.exe", .installDir = "Tools/Shared", .exePath = "b.exe"},
                         b, shell.path);
  });
  // Each thread writes only its own result and state, and the results are read after both joins,
  // so they need no lock.
  ta.join();
  tb.join();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(readWhole(shell.path / "Tools/Shared/a.exe"), std::string(400000, 'a'));
  EXPECT_EQ(readWhole(shell.path / "Tools/Shared/b.exe"), std::string(400000, 'b'));
}

namespace {

// The free space every disk reports while it lives (a test build's hook).
struct pretendFreeSpace {
  // The destructor unsets the variable and does not bring back an earlier value. When two of these
  // are nested, the end of the inner one ends both, so each round below sets its own.
  explicit pretendFreeSpace(unsigned long long bytes) { ::setenv("OSTRAKIT_TEST_FREE_BYTES", std::to_string(bytes).c_str(), 1); }
  ~pretendFreeSpace() { ::unsetenv("OSTRAKIT_TEST_FREE_BYTES"); }
};

}  // namespace

// A server cannot fill the disk: an announced size that does not fit is
// refused before a byte is written, a body past its announced size stops,
// and an endless body without one stops when free space runs low. Each time
// the partial file goes and the installed tool stays as it was.
TEST(ToolDownload, WhatAServerSendsIsBoundedByTheDisk) {
  noProxyEnv env;
  pretendFreeSpace free(300ull << 20);
  faultServer server([](const std::string& request, faultServer::conn& c) {
    if (request.find("/huge.exe") != std::string::npos) {
      // 1288490189 bytes are 1.2 GB, while the expected error speaks of 1.3 GB: the space asked
      // for is more than the body alone. With the 64 MB named in the endless row added it comes to
      // 1.26, which rounds to 1.3.
      c.send(head("200 OK", "Content-Length: 1288490189\r\n") + std::string(65536, 'x'));
    } else if (request.find("/longer.exe") != std::string::npos) {
      // The range says 100 KB in all; the body goes on past it.
      c.send(head("206 Partial Content", "Content-Range: bytes 0-999999/102400\r\nContent-Length: 1000000\r\n"));
      // Sixteen pieces are 1048576 bytes, well past the total of 102400 that the range names. The
      // loop ends early once send reports false.
      for (int i = 0; i < 16 && c.send(std::string(65536, 'y')); ++i) {}
    } else {
      c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");  // no length: until the disk is full
      // At most 4096 pieces, 256 MB, are offered, so the handler comes to an end even with a
      // client that never stops reading.
      for (int i = 0; i < 4096 && c.send(std::string(65536, 'z')); ++i) {}
    }
  });
  struct row {
    std::string path, error;
    unsigned long long free;
  };
  const row rows[] = {
      {"/huge.exe", "磁盘空间不足: 需要 1.3 GB, 可用 300 MB", 300ull << 20},
      {"/longer.exe", "下载内容超出声明的大小(100 KB)", 300ull << 20},
      {"/endless.exe", "磁盘空间不足: 需要 64 MB, 可用 50 MB", 50ull << 20},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    // Has to be in place before the run, and lasts for this row only.
    pretendFreeSpace disk(r.free);
    install in;
    std::filesystem::create_directories(in.file("Tools/Map"));
    std::ofstream(in.file("Tools/Map/map.exe")) << "installed";
    const auto got = in.run(server.base() + r.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.error);
    EXPECT_FALSE(std::filesystem::exists(in.file("Tools/Map/.download_tmp")));
    EXPECT_EQ(readWhole(in.file("Tools/Map/map.exe")), "installed");
    // 8 MB is far below the 256 MB the endless body offers, so the download must have stopped
    // early and not merely failed at its end.
    EXPECT_LE(in.state.written, 8 << 20);
  }
}

// An .exe ending wins over both the media type and the first bytes, while a .zip ending is enough
// without either. The type is compared as a whole name, ignoring case and anything after the
// semicolon, so application/gzip does not match. Under a general type the first bytes decide.
TEST(ToolDownload, ArchivesAreKnownByTheirMediaTypeOrFirstBytes) {
  const std::string zipHead("PK\x03\x04", 4);
  struct row {
    const char *url, *type;
    std::string first;
    bool archive;
  } rows[] = {
      {"http://h/t/pack.ZIP", "", "", true},
      {"http://h/t/pack", "application/zip", "", true},
      {"http://h/t/pack", "Application/X-Zip-Compressed; charset=binary", "", true},
      {"http://h/t/pack", "application/x-zip", "", true},
      {"http://h/t/pack", "application/gzip", "", false},      // "zip" inside another type's name
      {"http://h/t/pack", "application/x-bzip2", "", false},
      {"http://h/t/pack", "application/x-gzip", "", false},
      {"http://h/t/pack", "application/octet-stream", zipHead, true},  // the file says what it is
      {"http://h/t/pack", "application/octet-stream", "MZ\x90", false},
      {"http://h/t/tool.exe", "application/zip", zipHead, false},      // an .exe address is a program
  };
  for (const auto& r : rows) EXPECT_EQ(isArchiveDownload(r.url, r.type, r.first), r.archive) << r.url << " " << r.type;
}
