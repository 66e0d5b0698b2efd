/*
 * Runs downloadWithProgress against a local HTTP server and compares the returned byte count and
 * error, the file left on disk and what the dialog was told. A test picks the shape of the reply
 * by its URL path. The fixture's transferUi hands out recording dialogs, so a test can read their
 * lines and progress afterwards, or decide through cancelWhen when the user cancels. Fixture
 * members are new for each test, but the loops inside a test reuse them, so files and dialog
 * records carry over from one download to the next unless cleared.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "progress/transfer.h"
#include "common/fakedialog.h"
#include "common/testserver.h"

namespace {

namespace fs = std::filesystem;

// A download server of the few shapes the tests need: a file with its
// length, the same without a length (chunked, also with a pause before its
// end, or slowly), an empty body, a body that
// breaks off before its declared length, and 404 for anything else.
class downloadServer {
 public:
  explicit downloadServer(std::size_t size) : body_(size, '\0') {
    // A repeating alphabet instead of one byte, so that a chunk at the wrong place shows in a
    // comparison: the 40000 bytes of a full /chunked step are no multiple of 26.
    for (std::size_t i = 0; i < size; ++i) body_[i] = static_cast<char>('a' + i % 26);
    auto& s = srv_.server();
    s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    s.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        // The provider is called again with the offset reached so far until it reports done. For
        // 300000 bytes that makes seven chunks of 40000, one of 20000, and a ninth call that ends
        // the body.
        if (offset >= body_.size()) {
          sink.done();
          return true;
        }
        const std::size_t n = std::min<std::size_t>(40000, body_.size() - offset);
        sink.write(body_.data() + offset, n);
        return true;
      });
    });
    // Every byte at once, then the end of the body only after a pause.
    s.Get("/lingering", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write(body_.data(), body_.size());
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          sink.done();
        }
        return true;
      });
    });
    // 64 KB every 10 ms, for ten seconds.
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        // 64 MiB in chunks of 64 KiB are 1024 calls, each after a sleep of 10 ms.
        if (offset >= (64u << 20)) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string chunk(65536, 's');
        sink.write(chunk.data(), chunk.size());
        return true;
      });
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    s.Get("/short", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= body_.size() / 2) return false;  // the connection drops
                                 // The first call sends 150000 of the 300000 declared bytes; the
                                 // second comes with offset 150000 and breaks off.
                                 sink.write(body_.data() + offset, body_.size() / 2 - offset);
                                 return true;
                               });
    });
  }
  std::string url(const std::string& path) const { return srv_.base() + path; }
  const std::string& body() const { return body_; }

 private:
  // Declared before srv_ and so destroyed after it: the handlers read this string for as long as
  // the server lives.
  std::string body_;
  testServer srv_;
};

class ProgressDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ostrakit-dl-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    dest = dir / ".env_vc_1.exe";
    ui.newDialog = [this] { return dialogs.make(); };
    ui.pump = [] {};
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, dest;
  fakeDialogs dialogs;
  transferUi ui;
  downloadServer server{300000};  // 0.3 MB
};

}  // namespace

TEST_F(ProgressDownload, KnownAndUnknownLengthShowTheirLines) {
  struct {
    const char* path;
    std::string first, last;
    bool bar;
  } cases[] = {
      {"/file", "正在下载(共 0.3 MB)...", "已下载 0.3 MB / 0.3 MB", true},
      {"/chunked", "正在下载...", "已下载 0.3 MB ...", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Without this the second case would find two records and look at the first case's dialog.
    dialogs.records.clear();
    const auto r = downloadWithProgress(server.url(c.path), dest, "Ostrakit 正在下载 VC++ 运行库", ui);
    EXPECT_EQ(r.bytes, 300000);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(readWhole(dest), server.body());
    ASSERT_EQ(dialogs.records.size(), 1u);
    const auto& d = dialogs.records[0];
    EXPECT_EQ(d.title, "Ostrakit 正在下载 VC++ 运行库");
    EXPECT_EQ(d.cancelText, "正在取消下载...");
    EXPECT_EQ(d.lines.front(), c.first);
    EXPECT_EQ(d.lines.back(), c.last);
    // Without a length there is no total to measure against, so the dialog gets text lines but no
    // progress values.
    EXPECT_EQ(!d.progress.empty(), c.bar);
    if (c.bar) EXPECT_EQ(d.progress.back(), (std::pair<std::uint64_t, std::uint64_t>{300000, 300000}));
    EXPECT_TRUE(d.stopped);
  }
}

TEST_F(ProgressDownload, OutcomesWithAndWithoutADialog) {
  // Results and files must be the same whether or not a dialog can be shown.
  for (const bool withDialog : {true, false}) {
    SCOPED_TRACE(withDialog ? "dialog" : "silent");
    dialogs.available = withDialog;
    // An earlier run's longer file is truncated, never appended to.
    std::ofstream(dest) << std::string(500000, 'z');
    auto r = downloadWithProgress(server.url("/file"), dest, "t", ui);
    EXPECT_EQ(r.bytes, 300000);
    EXPECT_EQ(fs::file_size(dest), 300000u);

    r = downloadWithProgress(server.url("/empty"), dest, "t", ui);
    EXPECT_EQ(r.bytes, 0);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_TRUE(fs::exists(dest));
    EXPECT_EQ(fs::file_size(dest), 0u);

    // The empty file of the previous download would still be there; only without it does the later
    // check show that a 404 creates none.
    fs::remove(dest);
    r = downloadWithProgress(server.url("/missing"), dest, "t", ui);
    EXPECT_EQ(r.bytes, 0);
    EXPECT_EQ(r.error, "服务器返回 HTTP 404(文件不存在或地址失效)");
    EXPECT_FALSE(fs::exists(dest));

    r = downloadWithProgress(server.url("/short"), dest, "t", ui);
    // The count covers what arrived before the break, also when the download fails.
    EXPECT_EQ(r.bytes, 150000);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(fs::exists(dest));  // the caller removes the partial file

    r = downloadWithProgress(deadBase() + "/file", dest, "t", ui);
    EXPECT_EQ(r.bytes, 0);
    EXPECT_TRUE(r.error && r.error->starts_with("GET http://127.0.0.1:")) << r.error.value_or("");

    // The server would deliver this file; the missing local folder alone makes it fail, with no
    // bytes counted.
    r = downloadWithProgress(server.url("/file"), dir / "no-such-folder" / "x", "t", ui);
    EXPECT_EQ(r.bytes, 0);
    EXPECT_TRUE(r.error && r.error->starts_with("open ")) << r.error.value_or("");
  }
}

// Cancel pressed after the last byte, before the worker's end was seen:
// the download counts as cancelled, although the file is complete.
TEST_F(ProgressDownload, CancelAfterTheLastByteStillCancels) {
  dialogs.cancelWhen = [this](const dialogRecord&) {
    // On an error file_size returns the largest possible value, so the loop also tests ec;
    // otherwise a file not yet created would pass for a complete one.
    std::error_code ec;
    while (fs::file_size(dest, ec) < 300000 || ec) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  };
  // The 300 ms pause before the end of the body leaves time for the cancel to fall between the
  // last byte and the end of the transfer.
  const auto r = downloadWithProgress(server.url("/lingering"), dest, "t", ui);
  EXPECT_EQ(r.error, "已取消下载");
  EXPECT_EQ(fs::file_size(dest), 300000u);
  // One yes is enough: the dialog is not asked again after it.
  EXPECT_EQ(dialogs.records[0].cancelPolls, 1);
}

// Cancel while the body still comes: the worker stops before its next read.
TEST_F(ProgressDownload, CancelStopsTheTransfer) {
  // Says no at first, so the transfer is already under way when the cancel comes.
  dialogs.cancelWhen = [](const dialogRecord& d) { return d.cancelPolls >= 2; };
  const auto r = downloadWithProgress(server.url("/slow"), dest, "t", ui);
  EXPECT_EQ(r.error, "已取消下载");
  EXPECT_LT(r.bytes, 64 << 20);
  // The reported count matches the file even after a cancel: no byte is counted without being
  // written, or the other way round.
  EXPECT_EQ(static_cast<long long>(fs::file_size(dest)), r.bytes);
}
