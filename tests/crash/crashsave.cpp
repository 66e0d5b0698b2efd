// Crash safety of the shell's file saves: a child process saves in a loop,
// alternating two contents, and is killed with SIGKILL at a random moment;
// then the saved file must be complete and readable, holding one of the two
// contents, and once any save had finished it must still be there. Repeated
// for every kill, against the same folder, so each kill lands on the file the
// previous ones left.
//
//   ostrakit-crash-test [--kills N] [--only NAME] [--seed S]
//
// Each kind of save is one row of `saves` below: how to save round i into a
// folder, and what a folder may hold afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "local/credstore.h"
#include "local/poster.h"
#include "os/directwrite.h"
#include "tools/tooldownload.h"
#include "tools/toolmanifest.h"

namespace fs = std::filesystem;

namespace {

struct saveKind {
  const char* name;
  // One save of round `round` into `dir`; true when it reported success.
  std::function<bool(const fs::path& dir, int round)> save;
  // What `dir` holds after a kill: "" when it is one whole old or new state,
  // else what is wrong. `finished` is how many saves had reported success.
  std::function<std::string(const fs::path& dir, long finished)> check;
};

// Two logins, long enough that writing one is not a single small write.
std::string credUser(int round) { return round % 2 ? "gm_odd" : "gm_even"; }
std::string credPassword(int round) { return fmt::format("{}-{}", round % 2 ? "odd" : "even", std::string(3000, 'p')); }

// Two builds of a tool of different sizes, as a download writes them: in
// pieces into the temporary file, which then becomes the main file. Both
// span several of the writer's blocks and end inside one.
std::string toolBytes(int round) {
  return std::string(round % 2 ? 3 * directWriter::blockBytes + 400000 : 2 * directWriter::blockBytes + 250000,
                     round % 2 ? 'B' : 'A');
}

// Two pictures of different sizes, large enough to take several writes.
std::string posterBytes(int round) { return std::string(round % 2 ? 300000 : 200000, round % 2 ? 'b' : 'a'); }

// Two file lists of a tool, long enough to take several writes.
std::vector<fileRecord> listedFiles(int round) {
  std::vector<fileRecord> files;
  for (int i = 0; i < 400; ++i)
    files.push_back({fmt::format("data/part-{}.dat", i), round % 2 ? i * 7LL : i * 3LL,
                     static_cast<std::uint32_t>(round % 2 ? i : i * 2)});
  return files;
}

bool sameFiles(const std::vector<fileRecord>& a, const std::vector<fileRecord>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const fileRecord& x, const fileRecord& y) {
    return x.path == y.path && x.size == y.size && x.crc == y.crc;
  });
}

std::string readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<saveKind> saves = {
    {"credentials",
     [](const fs::path& dir, int round) {
       const auto body = nlohmann::json{{"username", credUser(round)}, {"password", credPassword(round)}, {"remember", true}};
       return credSaveReply(body.dump(), dir, [](std::string_view) {}).value("ok", false);
     },
     [](const fs::path& dir, long finished) -> std::string {
       std::error_code ec;
       if (!fs::exists(credFilePath(dir), ec)) return finished ? "the saved file is gone" : "";
       const auto login = loadCred(dir);
       if (!login) return "the saved file does not read back (torn or unsealable)";
       for (int r : {0, 1})
         if (login->username == credUser(r)) return login->password == credPassword(r) ? "" : "name and password of different saves";
       return "an unknown name: " + login->username;
     }},
    {"poster",
     [](const fs::path& dir, int round) { return writePosterFile(dir, "poster.png", posterBytes(round)).has_value(); },
     [](const fs::path& dir, long finished) -> std::string {
       std::error_code ec;
       if (!fs::exists(dir / "poster.png", ec)) return finished ? "the saved picture is gone" : "";
       const std::string got = readWhole(dir / "poster.png");
       return got == posterBytes(0) || got == posterBytes(1) ? "" : fmt::format("a torn picture ({} bytes)", got.size());
     }},
    {"tool install",
     [](const fs::path& dir, int round) {
       const fs::path temp = dir / ".download_tmp";
       {
         // As a download of announced size writes it: past the cache in
         // blocks, the ragged end through the ordinary handle.
         auto out = directWriter::open(temp, true);
         if (!out) return false;
         const std::string bytes = toolBytes(round);
         out->expect(static_cast<long long>(bytes.size()));
         for (std::size_t at = 0; at < bytes.size(); at += 65536)
           if (!out->append(bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at))) return false;
         if (!out->finish()) return false;
       }
       return placeDownloadedFile(temp, dir / "tool.exe").has_value();
     },
     [](const fs::path& dir, long finished) -> std::string {
       std::error_code ec;
       if (!fs::exists(dir / "tool.exe", ec)) return finished ? "the installed tool is gone" : "";
       const std::string got = readWhole(dir / "tool.exe");
       return got == toolBytes(0) || got == toolBytes(1) ? "" : fmt::format("a torn tool ({} bytes)", got.size());
     }},
    {"tool file list",
     [](const fs::path& dir, int round) { return recordInstalledFiles(dir, "tool", listedFiles(round)).has_value(); },
     [](const fs::path& dir, long finished) -> std::string {
       std::error_code ec;
       if (!fs::exists(dir / manifestFileName("tool"), ec)) return finished ? "the file list is gone" : "";
       const auto m = readManifest(dir, "tool");
       if (!m) return "the file list does not read back (torn)";
       return sameFiles(m->files, listedFiles(0)) || sameFiles(m->files, listedFiles(1)) ? "" : "a mixed file list";
     }},
};

// Runs the save in a loop in a child; every finished save writes one byte to
// the pipe. Returns the child's pid.
pid_t startSaver(const saveKind& kind, const fs::path& dir, int firstRound, int pipeWrite) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int round = firstRound;; ++round) {
    if (!kind.save(dir, round)) _exit(3);
    const char one = 1;
    if (::write(pipeWrite, &one, 1) != 1) _exit(4);
  }
}

// How long one save takes here (the median of a few after a first one that
// sets things up), so that kills spread over whole saves.
std::chrono::microseconds timeOneSave(const saveKind& kind, const fs::path& scratch) {
  fs::create_directories(scratch);
  kind.save(scratch, 0);
  std::vector<std::chrono::microseconds> times;
  for (int i = 1; i <= 21; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    kind.save(scratch, i);
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  fs::remove_all(scratch);
  return std::max(times[times.size() / 2], std::chrono::microseconds(50));
}

// The timing runs in a child of its own, so that nothing a save sets up on
// first use (a random generator's state, say) is inherited by the savers.
std::chrono::microseconds timeOneSaveApart(const saveKind& kind, const fs::path& scratch) {
  int fds[2];
  if (::pipe(fds) != 0) return std::chrono::microseconds(1000);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const long long us = timeOneSave(kind, scratch).count();
    _exit(::write(fds[1], &us, sizeof us) == sizeof us ? 0 : 1);
  }
  ::close(fds[1]);
  long long us = 1000;
  if (::read(fds[0], &us, sizeof us) != sizeof us) us = 1000;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return std::chrono::microseconds(us);
}

int runKind(const saveKind& kind, int kills, std::mt19937& rng, const fs::path& root) {
  const fs::path dir = root / kind.name;
  fs::create_directories(dir);
  const auto per = timeOneSaveApart(kind, root / fmt::format("{}-timing", kind.name));
  // From the start of a save to well after a few saves: the fork itself, the
  // first save's set-up and every phase of the later ones.
  std::uniform_int_distribution<long> delay(0, per.count() * 4);
  long finished = 0;
  int failures = 0;
  for (int k = 0; k < kills; ++k) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t pid = startSaver(kind, dir, k, fds[1]);
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) finished += n;
    ::close(fds[0]);
    if (WIFEXITED(status)) {
      std::fprintf(stderr, "%s: the saver ended by itself (exit %d): a save failed\n", kind.name, WEXITSTATUS(status));
      ++failures;
    }
    if (const std::string wrong = kind.check(dir, finished); !wrong.empty()) {
      std::fprintf(stderr, "%s: after kill %d: %s\n", kind.name, k + 1, wrong.c_str());
      ++failures;
    }
  }
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(dir)) left += e.path().extension() == ".tmp";
  std::printf("crash %s: %d kills at random points (one save ~%lld us), %ld saves finished, %d broken states, %zu staged files left behind\n",
              kind.name, kills, static_cast<long long>(per.count()), finished, failures, left);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 1000;
  std::string only;
  unsigned seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view a = argv[i];
    if (a == "--kills") kills = std::atoi(argv[i + 1]);
    else if (a == "--only") only = argv[i + 1];
    else if (a == "--seed") seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  std::printf("crash: seed %u\n", seed);
  std::mt19937 rng(seed);

  // Everything the saves touch (the per-user folders the seal's key lives in
  // included) stays inside one scratch folder.
  const fs::path root = fs::temp_directory_path() / fmt::format("ostrakit-crash-{}", ::getpid());
  fs::create_directories(root / "home");
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);

  int status = 0;
  for (const auto& kind : saves)
    if (only.empty() || only == kind.name) status |= runKind(kind, kills, rng, root);
  fs::remove_all(root);
  return status;
}
