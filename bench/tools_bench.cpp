// The shell's tool management code under load, for bench/tools.sh:
//   tools-bench download URL SHELLDIR   download and install one plain file the way a
//                                       tool download does; prints seconds, the peak
//                                       RSS growth in KiB and the KiB of opening libcurl
//   tools-bench unzip ARCHIVE DIR       unpack an archive; prints seconds
//   tools-bench scan PATH ROUNDS        runningInstances(PATH) ROUNDS times; prints
//                                       seconds per scan and the copies found
//   tools-bench rate MIBS SECONDS DIR   a download from a server of our own that sends
//                                       MIBS MiB/s in uneven bursts for SECONDS, polled
//                                       every 500 ms as the page polls it; prints the
//                                       largest error of the speed shown against the real
//                                       rate, and of the time left shown against the real
//                                       time left, both after the first 3 s, in percent,
//                                       and the transfer's seconds (BENCH_TRACE=1: every poll)
//   tools-bench verify ARCHIVE DIR      unpack with the file list, then check the files
//                                       against it; prints the seconds of the check
#include <sys/resource.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <string>

#include "net/curllib.h"
#include "os/paths.h"
#include "tools/running.h"
#include "tools/tooldownload.h"
#include "tools/toolmanifest.h"
#include "tools/unzip.h"

namespace {

long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The card's figures against the real transfer: the server sends `mibs` MiB/s
// on average, in 64 KiB to 512 KiB bursts at uneven gaps, for `seconds`.
int rateBench(double mibs, double seconds, const std::string& dir) {
  const long long size = static_cast<long long>(mibs * 1048576 * seconds);
  httplib::Server server;
  server.Get("/paced.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                             [&, sent = 0LL, start = std::chrono::steady_clock::now(),
                              rng = std::mt19937(7)](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
                               static const std::string block(512 * 1024, 'x');
                               std::uniform_int_distribution<std::size_t> burst(64 * 1024, 512 * 1024);
                               const std::size_t n = std::min<std::size_t>(burst(rng), static_cast<std::size_t>(size) - offset);
                               // Sleep until the average rate allows this burst.
                               const double due = static_cast<double>(sent + static_cast<long long>(n)) / (mibs * 1048576);
                               std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                         std::chrono::duration<double>(due)));
                               sent += static_cast<long long>(n);
                               return sink.write(block.data(), n);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  dlState state;
  state.downloading = true;
  struct sample {
    double at;
    long long written, speed, eta;
  };
  std::vector<sample> samples;
  std::atomic<bool> done{false};
  const auto t0 = std::chrono::steady_clock::now();
  // The figures as the page sees them every 500 ms; the moment the last byte is in,
  // looked for every 5 ms (the install's flush and check come after it).
  double transferEnd = 0;
  std::thread poller([&] {
    auto next = t0 + std::chrono::milliseconds(500);
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (transferEnd == 0 && state.writtenNow() >= size) transferEnd = since(t0);
      if (std::chrono::steady_clock::now() < next) continue;
      next += std::chrono::milliseconds(500);
      const auto p = state.progress();
      samples.push_back({since(t0), p["written"].get<long long>(), p["speed"].get<long long>(), p["eta"].get<long long>()});
    }
  });
  const auto r = downloadInstall({.toolKey = "bench", .url = "http://127.0.0.1:" + std::to_string(port) + "/paced.bin",
                                  .installDir = "bench-rate", .exePath = "tool.bin"},
                                 state, dir);
  done = true;
  poller.join();
  const double end = transferEnd > 0 ? transferEnd : since(t0);
  server.stop();
  serving.join();
  if (!r) {
    std::fprintf(stderr, "download failed: %s\n", r.error().c_str());
    return 1;
  }
  // The real rate: the bytes of the last 3 s (the window the card smooths over)
  // divided by their time; the real time left: the end less the moment shown.
  double speedErr = 0, etaErr = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    if (s.at < 3.0 || s.written >= size) continue;
    std::size_t j = i;
    while (j > 0 && s.at - samples[j - 1].at <= 3.0) --j;
    if (j == i) continue;
    const double real = static_cast<double>(s.written - samples[j].written) / (s.at - samples[j].at);
    speedErr = std::max(speedErr, std::abs(static_cast<double>(s.speed) - real) / real);
    const double left = end - s.at;
    // The card shows whole seconds: where less than 5 s are left, one second's step is
    // more than a tenth of the figure, so the time left is compared from 5 s up.
    if (left >= 5.0 && s.eta >= 0) etaErr = std::max(etaErr, std::abs(static_cast<double>(s.eta) - left) / left);
    if (std::getenv("BENCH_TRACE")) std::fprintf(stderr, "t=%.2f real=%.0f shown=%lld eta=%lld left=%.2f\n", s.at, real, s.speed, s.eta, left);
  }
  std::printf("%.1f %.1f %.2f\n", speedErr * 100, etaErr * 100, end);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tools-bench download URL SHELLDIR | unzip ARCHIVE DIR | scan PATH ROUNDS |"
                         " rate MIBS SECONDS DIR | verify ARCHIVE DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "download") {
    // libcurl and the libraries it brings are opened by the first request that
    // needs them, once per process: their share is printed apart, and the
    // download's own growth is counted from after it.
    const long beforeLibrary = rssKiB();
    if (auto lib = curlLibrary(); !lib) {
      std::fprintf(stderr, "download failed: %s\n", lib.error().c_str());
      return 1;
    }
    const long before = rssKiB();
    dlState state;
    state.downloading = true;
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = downloadInstall({.toolKey = "bench", .url = argv[2], .installDir = "bench-tool", .exePath = "tool.exe"},
                                   state, argv[3]);
    const double s = since(t0);
    if (!r) {
      std::fprintf(stderr, "download failed: %s\n", r.error().c_str());
      return 1;
    }
    std::printf("%.3f %ld %ld\n", s, peakKiB() - before, before - beforeLibrary);
    return 0;
  }
  if (mode == "unzip") {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = unzipTo(argv[2], argv[3]);
    const double s = since(t0);
    if (!r) {
      std::fprintf(stderr, "unzip failed: %s\n", r.error().c_str());
      return 1;
    }
    std::printf("%.3f\n", s);
    return 0;
  }
  if (mode == "rate" && argc >= 5) return rateBench(std::atof(argv[2]), std::atof(argv[3]), argv[4]);
  if (mode == "verify") {
    std::vector<fileRecord> files;
    if (const auto r = unzipTo(argv[2], argv[3], &files); !r) {
      std::fprintf(stderr, "unzip failed: %s\n", r.error().c_str());
      return 1;
    }
    if (const auto w = recordInstalledFiles(argv[3], "bench", files); !w) return 1;
    const auto m = readManifest(argv[3], "bench");
    const auto t0 = std::chrono::steady_clock::now();
    const auto bad = damagedFiles(argv[3], *m);
    const double s = since(t0);
    if (!bad.empty() || m->files.empty()) {
      std::fprintf(stderr, "check found %zu damaged of %zu\n", bad.size(), m->files.size());
      return 1;
    }
    std::printf("%.3f %zu\n", s, m->files.size());
    return 0;
  }
  if (mode == "scan") {
    const int rounds = std::atoi(argv[3]);
    std::size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) found = runningInstances(argv[2]).size();
    std::printf("%.6f %zu\n", since(t0) / rounds, found);
    return 0;
  }
  return 2;
}
