// The streaming download against a server that misbehaves on purpose.
#include <gtest/gtest.h>

#include <fstream>

#include <zlib.h>

#include "common/faultserver.h"
#include "common/testserver.h"
#include "common/testtool.h"
#include "common/tinyproxy.h"
#include "net/download.h"
#include "common/waitfor.h"

using namespace std::chrono_literals;

namespace {

std::string head(const std::string& status, const std::string& fields) {
  return "HTTP/1.1 " + status + "\r\n" + fields + "Connection: close\r\n\r\n";
}

downloadOptions quick() {
  downloadOptions o;
  o.idleTimeout = 400ms;
  o.headTimeout = 300ms;
  o.connectTimeout = 1000ms;
  o.ipv4Only = true;
  o.rangeFrom = 0;
  o.userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
  return o;
}

struct faultCase {
  const char* name;
  faultServer::script script;
  bool ok;
  downloadFailure kind;
  long long written;
  long long total;  // the total the body started with (-2: no body started)
};

}  // namespace

TEST(Download, FaultsEndTheAttemptWithTheirKind) {
  const std::string body(200000, 'x');
  const faultCase cases[] = {
      {"206 with the whole size after the slash",
       [&](const std::string&, faultServer::conn& c) {
         c.send(head("206 Partial Content", "Content-Length: 200000\r\nContent-Range: bytes 0-199999/300000\r\n") + body);
       },
       true, {}, 200000, 300000},
      {"Content-Range without a total keeps the length",
       [&](const std::string&, faultServer::conn& c) {
         c.send(head("206 Partial Content", "Content-Length: 200000\r\nContent-Range: bytes 0-199999/*\r\n") + body);
       },
       true, {}, 200000, 200000},
      {"no length at all",
       [&](const std::string&, faultServer::conn& c) { c.send(head("200 OK", "") + body); },
       true, {}, 200000, -1},
      {"a length shorter than the body ends at the length",
       [&](const std::string&, faultServer::conn& c) { c.send(head("200 OK", "Content-Length: 1000\r\n") + body); },
       true, {}, 1000, 1000},
      {"a body slow but steady for six times the watchdog",
       [&](const std::string&, faultServer::conn& c) {
         c.send(head("200 OK", "Content-Length: 24000\r\n"));
         for (int i = 0; i < 24; ++i) {
           c.stall(100ms);
           if (!c.send(body.substr(0, 1000))) return;
         }
       },
       true, {}, 24000, 24000},
      {"a short body",
       [&](const std::string&, faultServer::conn& c) {
         c.send(head("200 OK", "Content-Length: 300000\r\n") + body);
       },
       false, downloadFailure::interrupted, 200000, 300000},
      {"a reset in the middle of the body",
       [&](const std::string&, faultServer::conn& c) {
         c.send(head("200 OK", "Content-Length: 300000\r\n") + body.substr(0, 70000));
         c.stall(100ms);
         c.reset();
       },
       false, downloadFailure::interrupted, 70000, 300000},
      {"a stall in the middle of the body",
       [&](const std::string&, faultServer::conn& c) {
         c.send(head("200 OK", "Content-Length: 300000\r\n") + body.substr(0, 70000));
         c.stall(5s);
       },
       false, downloadFailure::interrupted, 70000, 300000},
      {"a stall after the head",
       [&](const std::string&, faultServer::conn& c) {
         c.send(head("200 OK", "Content-Length: 300000\r\n"));
         c.stall(5s);
       },
       false, downloadFailure::interrupted, 0, 300000},
      {"no head at all",
       [&](const std::string&, faultServer::conn& c) { c.stall(5s); },
       false, downloadFailure::connect, 0, -2},
      {"404", [&](const std::string&, faultServer::conn& c) { c.send(head("404 Not Found", "Content-Length: 3\r\n") + "no!"); },
       false, downloadFailure::status, 0, -2},
      {"500", [&](const std::string&, faultServer::conn& c) { c.send(head("500 Oops", "Content-Length: 0\r\n")); },
       false, downloadFailure::status, 0, -2},
      {"a redirect loop",
       [&](const std::string&, faultServer::conn& c) { c.send(head("302 Found", "Location: /again\r\nContent-Length: 0\r\n")); },
       false, downloadFailure::connect, 0, -2},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    faultServer server(fc.script);
    scratchDir dir;
    const auto dest = dir.path / "file";
    std::ofstream(dest) << "old content";
    auto o = quick();
    long long started = -2;
    long long last = 0, calls = 0;
    o.onBodyStart = [&](const downloadHead& h) { started = h.total; };
    o.onProgress = [&](long long written, long long total) {
      EXPECT_GT(written, last);
      EXPECT_LE(written - last, 65536);  // one chunk at a time
      EXPECT_EQ(total, started);
      last = written;
      ++calls;
    };
    const auto r = downloadToFile(server.base() + "/tool.exe", dest, o);
    EXPECT_EQ(started, fc.total);
    if (fc.ok) {
      ASSERT_TRUE(r) << r.error().detail;
      EXPECT_EQ(r->written, fc.written);
      EXPECT_EQ(r->head.total, fc.total);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, fc.kind) << r.error().detail;
      EXPECT_EQ(r.error().written, fc.written);
    }
    EXPECT_EQ(last, fc.written);
    // The file is only touched once an accepted head has arrived.
    EXPECT_EQ(std::filesystem::file_size(dest), fc.total == -2 ? 11u : static_cast<std::uintmax_t>(fc.written));
  }
}

TEST(Download, RequestCarriesItsHeadersAcrossRedirects) {
  faultServer server([](const std::string& req, faultServer::conn& c) {
    if (req.starts_with("GET /first "))
      c.send(head("301 Moved", "Location: /second\r\nContent-Length: 0\r\n"));
    else
      c.send(head("200 OK", "Content-Length: 0\r\nContent-Type: application/zip\r\n"));
  });
  scratchDir dir;
  const auto dest = dir.path / "empty";
  std::ofstream(dest) << "an existing destination";
  const auto r = downloadToFile(server.base() + "/first", dest, quick());
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->head.contentType, "application/zip");
  EXPECT_EQ(r->written, 0);
  EXPECT_EQ(std::filesystem::file_size(dest), 0u);  // zero bytes truncate it
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& req : reqs) {
    EXPECT_EQ(requestHeader(req, "range"), "bytes=0-");
    EXPECT_EQ(requestHeader(req, "user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    EXPECT_EQ(requestHeader(req, "accept-encoding"), "");
  }
}

TEST(Download, GoesThroughTheProxyOnlyWhenGivenOne) {
  faultServer proxy([](const std::string&, faultServer::conn& c) { c.send(head("200 OK", "Content-Length: 2\r\n") + "ok"); });
  scratchDir dir;
  auto o = quick();
  o.proxy = proxy.base();
  auto r = downloadToFile("http://tools.ostrakit.invalid/a.zip", dir.path / "f", o);
  ASSERT_TRUE(r) << r.error().detail;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("GET http://tools.ostrakit.invalid/a.zip HTTP/1.1\r\n"));

  // Without one, the environment's proxy is not used either.
  ::setenv("http_proxy", proxy.base().c_str(), 1);
  r = downloadToFile("http://tools.ostrakit.invalid/a.zip", dir.path / "f", quick());
  ::unsetenv("http_proxy");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, downloadFailure::connect);
  EXPECT_EQ(proxy.requests().size(), 1u);

  o.proxy = "http://[broken";
  r = downloadToFile("http://tools.ostrakit.invalid/a.zip", dir.path / "f", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, downloadFailure::connect);
}

TEST(Download, HttpsChecksTheServersCertificateDirectlyAndThroughTheProxysTunnel) {
  scratchDir dir;
  // A certificate of this test's own for 127.0.0.1, trusted through caFile.
  const auto cert = dir.path / "cert.pem", key = dir.path / "key.pem";
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                           key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  tls.Get("/a.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("tunnelled", "application/octet-stream");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls.listen_after_bind(); });
  waitOrFail([&] { return tls.is_running(); }, "the TLS test server to listen");
  tinyProxy proxy(dir.path);
  ASSERT_TRUE(proxy.running()) << "tinyproxy did not start";

  // The proxy's own answer to CONNECT is no reply of the server's.
  auto o = quick();
  o.connectTimeout = o.headTimeout = o.idleTimeout = 5s;
  o.proxy = proxy.url();
  o.caFile = cert;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/a.exe";
  const auto r = downloadToFile(url, dir.path / "f", o);
  // Without caFile only the system's certificate store counts, which does not
  // know this certificate: the server is refused, directly and through the tunnel.
  auto untrusted = o;
  untrusted.caFile.clear();
  const auto tunnelled = downloadToFile(url, dir.path / "g", untrusted);
  untrusted.proxy.clear();
  const auto direct = downloadToFile(url, dir.path / "h", untrusted);
  tls.stop();
  serving.join();
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->head.status, 206);  // the answer to "Range: bytes=0-"
  EXPECT_EQ(readWhole(dir.path / "f"), "tunnelled");
  for (const auto* refused : {&tunnelled, &direct}) {
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().kind, downloadFailure::connect) << refused->error().detail;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path / "h") && std::filesystem::file_size(dir.path / "h") > 0);
}

TEST(Download, CancelStopsBetweenChunksAndAppendContinuesAFile) {
  const std::string body(300000, 'y');
  faultServer server([&](const std::string& req, faultServer::conn& c) {
    if (requestHeader(req, "range") == "bytes=100000-")
      c.send(head("206 Partial Content", "Content-Range: bytes 100000-299999/300000\r\nContent-Length: 200000\r\n") +
             body.substr(100000));
    else
      c.send(head("200 OK", "Content-Length: 300000\r\n") + body);
  });
  scratchDir dir;
  const auto dest = dir.path / "f";
  std::atomic<bool> cancel{false};
  auto o = quick();
  o.cancel = &cancel;
  o.onProgress = [&](long long written, long long) {
    if (written >= 100000) cancel = true;
  };
  auto r = downloadToFile(server.base() + "/x", dest, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, downloadFailure::cancelled);
  EXPECT_LT(r.error().written, 300000);

  std::filesystem::resize_file(dest, 100000);
  auto resume = quick();
  resume.rangeFrom = 100000;
  resume.truncate = [](const downloadHead& h) { return !(h.status == 206 && h.firstByte == 100000 && h.total == 300000); };
  std::vector<long long> seen;
  resume.onProgress = [&](long long written, long long) { seen.push_back(written); };
  r = downloadToFile(server.base() + "/x", dest, resume);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->written, 300000);
  ASSERT_FALSE(seen.empty());
  EXPECT_GT(seen.front(), 100000);  // progress counts the bytes already there
  EXPECT_EQ(readWhole(dest), body);
}

TEST(Download, DurableBodyStaysWholeWhenWritingAndAppending) {
  // Several blocks and write-behind steps and a ragged end, so writes and
  // waits cover ranges that do not line up with the chunks; a resume point
  // inside a block. Each way the file can go to the disk: past the cache,
  // past the cache with its writes refused, and through the cache when the
  // open is refused.
  std::string body(21 * (1 << 20) + 12345, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
  const auto bodyCrc = static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  const std::size_t cut = 9 * (1 << 20) + 77;
  faultServer server([&](const std::string& req, faultServer::conn& c) {
    const std::string type = "Content-Type: application/octet-stream\r\n";
    if (requestHeader(req, "range") == "bytes=" + std::to_string(cut) + "-")
      c.send(head("206 Partial Content", type + "Content-Range: bytes " + std::to_string(cut) + "-" +
                                             std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
                                             "\r\nContent-Length: " + std::to_string(body.size() - cut) + "\r\n") +
             body.substr(cut));
    else
      c.send(head("200 OK", type + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  });
  for (const char* refused : {"", "direct-write", "direct-open"}) {
    SCOPED_TRACE(std::string("refused: ") + refused);
    ::setenv("OSTRAKIT_TEST_FAIL", refused, 1);
    scratchDir dir;
    const auto dest = dir.path / "f";
    int asked = 0;
    auto o = quick();
    o.checksum = true;
    o.writeBehind = [&](const downloadHead& h) {
      ++asked;
      return h.contentType == "application/octet-stream";
    };
    auto r = downloadToFile(server.base() + "/f", dest, o);
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r->head.status, 200);
    EXPECT_EQ(readWhole(dest), body);
    // Computed beside a write past the cache; otherwise the caller reads the file.
    if (std::string(refused) == "direct-open") EXPECT_FALSE(r->crc32);
    else EXPECT_EQ(r->crc32, bodyCrc);

    std::filesystem::resize_file(dest, cut);
    o.rangeFrom = static_cast<long long>(cut);
    o.truncate = [](const downloadHead& h) { return h.status != 206; };
    r = downloadToFile(server.base() + "/f", dest, o);
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(r->head.status, 206);
    EXPECT_EQ(r->written, static_cast<long long>(body.size()));
    EXPECT_EQ(readWhole(dest), body);
    EXPECT_FALSE(r->crc32) << "an appended body does not cover the file";
  }
  ::unsetenv("OSTRAKIT_TEST_FAIL");
}

TEST(Download, UnwritableDestinationIsAFileError) {
  testServer server;
  server.server().Get("/f", [](const httplib::Request&, httplib::Response& res) { res.set_content("data", "text/plain"); });
  scratchDir dir;
  const auto r = downloadToFile(server.base() + "/f", dir.path / "no-such-folder" / "f", quick());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, downloadFailure::file);
  EXPECT_NE(r.error().detail.find("no-such-folder"), std::string::npos);
}
