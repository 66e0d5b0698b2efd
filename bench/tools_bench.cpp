// The shell's tool management code under load, for bench/tools.sh:
//   tools-bench download URL SHELLDIR   download and install one plain file the way a
//                                       tool download does; prints seconds and the peak
//                                       RSS growth in KiB
//   tools-bench unzip ARCHIVE DIR       unpack an archive; prints seconds
//   tools-bench scan PATH ROUNDS        runningInstances(PATH) ROUNDS times; prints
//                                       seconds per scan and the copies found
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/paths.h"
#include "tools/running.h"
#include "tools/tooldownload.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tools-bench download URL SHELLDIR | unzip ARCHIVE DIR | scan PATH ROUNDS\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "download") {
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
    std::printf("%.3f %ld\n", s, peakKiB() - before);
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
