// ostrakit-devserver: the backend service, configuration server, download
// server and outside sites of the development build, all on 127.0.0.1.
#include <malloc.h>
#include <signal.h>

#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "accounts.h"
#include "backend.h"
#include "file_servers.h"
#include "listener.h"
#include "options.h"
#include "seed.h"
#include "services.h"
#include "sqlite_store.h"
#include "timeutil.h"
#include "tools.h"

namespace fs = std::filesystem;
using namespace devserver;

namespace {

// Returns 1 so that callers can write `return fail(...)`; main() uses 2 for command lines it
// cannot parse. The message goes to stderr, apart from the results and readiness lines on stdout.
int fail(const std::string &msg) {
  std::fprintf(stderr, "ostrakit-devserver: %s\n", msg.c_str());
  return 1;
}

// An existing folder is no error for create_directories(), so this serves first and later starts
// alike. The caller owns the returned store and must keep it alive while it uses transactions or
// references taken from it.
std::expected<std::unique_ptr<sqliteStore>, std::string> openData(const fs::path &dataDir) {
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create the data folder {}: {}", dataDir.string(), ec.message()));
  return sqliteStore::open(storeFile(dataDir));
}

int runAddUser(const addUserOptions &o) {
  auto store = openData(o.dataDir);
  if (!store) return fail(store.error());
  auto id = addUser(**store, o.name, o.password, o.admin);
  if (!id) return fail(fmt::format("add-user: {}", id.error()));
  std::printf("added %s %s (id %lld) to %s\n", o.admin ? "administrator" : "user", o.name.c_str(),
              static_cast<long long>(*id), storeFile(o.dataDir).c_str());
  return 0;
}

// The early returns leave before commit(), and the success line is printed only once the commit
// has succeeded.
int runPush(const pushOptions &o) {
  auto store = openData(o.dataDir);
  if (!store) return fail(store.error());
  auto tx = (*store)->begin(true);
  if (!tx) return fail(tx.error());
  auto id = pushNotice(tx, o.content, o.url, unixNow());
  if (!id) return fail(fmt::format("push: {}", id.error()));
  if (auto c = tx.commit(); !c) return fail(fmt::format("push: {}", c.error()));
  std::printf("pushed notice %lld to %s\n", static_cast<long long>(*id), storeFile(o.dataDir).c_str());
  return 0;
}

// Works on the data folder without opening the store, unlike the other subcommands.
int runSetToolVersion(const setToolVersionOptions &o) {
  auto policy = setToolVersion(o.dataDir, o.key, o.version);
  if (!policy) return fail(fmt::format("set-tool-version: {}", policy.error()));
  std::printf("%s: update1=%s\n", policy->c_str(), o.version.c_str());
  return 0;
}

// The order matters: signals are blocked before threads exist, ports are bound before seeding
// because the seeded files need the real download port, and the readiness lines follow once
// seeding has succeeded.
int runServe(const serveOptions &o) {
  // SIGINT and SIGTERM are taken by one thread that stops the servers; every
  // other thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Without this, writing to a connection the client has closed could end the whole process;
  // ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  auto store = openData(o.dataDir);
  if (!store) return fail(store.error());
  // Declared before `listeners`, so it is destroyed after the servers.
  backendContext ctx{**store};

  struct plan {
    const char *name;
    int port;
  };
  // The order is relied on below: `listeners[1]` must be the download server.
  const plan plans[] = {
      {"config", o.configPort}, {"download", o.downloadPort}, {"site", o.sitePort}, {"backend", o.backendPort}};
  // Held by pointer so that each listener keeps its address while the vector grows; bindListener()
  // leaves a callback in the server that refers to its listener.
  std::vector<std::unique_ptr<listener>> listeners;
  for (const plan &p : plans) {
    auto l = std::make_unique<listener>();
    l->name = p.name;
    std::string n = p.name;
    if (n == "config") installConfigServer(l->srv, o.dataDir);
    else if (n == "download") installDownloadServer(l->srv, o.dataDir);
    else if (n == "site") installSiteServer(l->srv, o.dataDir);
    else installBackend(l->srv, ctx);
    if (auto r = bindListener(*l, p.port); !r)
      return fail(fmt::format("cannot listen on 127.0.0.1:{} for the {} server: {}", p.port, p.name, r.error()));
    listeners.push_back(std::move(l));
  }

  // `port` is the bound port here, not the requested one: with --download 0 and a system choice of
  // 41873, the seeded files get 41873.
  const listener &download = *listeners[1];
  auto seeded = seedFiles(o.dataDir, {fmt::format("http://127.0.0.1:{}", download.port), o.toolPlatform});
  if (!seeded) return fail(fmt::format("seeding {}: {}", o.dataDir.string(), seeded.error()));
  if (*seeded > 0) std::printf("seeded %d files in %s\n", *seeded, o.dataDir.c_str());
  if (auto r = seedAccounts(**store, o); !r) return fail(r.error());
  if (auto r = seedServices(**store, o.demoUser); !r) return fail(fmt::format("seeding the account services: {}", r.error()));

  // The sockets already listen; connections wait in the backlog until the
  // threads accept them, so the readiness lines may go out first.
  for (const auto &l : listeners) std::printf("%s listening on 127.0.0.1:%d\n", l->name.c_str(), l->port);
  std::fflush(stdout);

  std::vector<std::thread> threads;
  std::atomic<bool> failed = false;
  for (auto &l : listeners) {
    // `lp` is copied because `l` names another listener on the next turn. The captured references
    // stay valid because these threads are joined before runServe() returns.
    threads.emplace_back([&listeners, &failed, lp = l.get()] {
      // listen_after_bind() returns true after stop(), false when accepting failed.
      if (!lp->srv.listen_after_bind()) {
        std::fprintf(stderr, "ostrakit-devserver: the %s server stopped accepting connections\n", lp->name.c_str());
        failed = true;
        // One failed server takes the others down too, so the joins below can finish and the
        // process exits with 1.
        for (auto &other : listeners) other->srv.stop();
      }
    });
  }
  std::thread([&listeners, stopSignals] {
    int sig = 0;
    // Takes the blocked signal in an ordinary thread, so stop() does not run inside a signal
    // handler, where very few calls are allowed.
    sigwait(&stopSignals, &sig);
    for (auto &l : listeners) l->srv.stop();
  }).detach();

  for (auto &t : threads) t.join();
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Line buffering lets a program reading stdout through a pipe see each line at once; a pipe
  // would otherwise be fully buffered.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Each password check allocates argon2id's 19 MiB. A fixed mmap threshold
  // keeps glibc from raising it after the first free and then holding every
  // concurrent login's memory in its arenas for good.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A result of 1 means libsodium was already initialised, so only negative values are failures.
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  auto cmd = parseCommandLine(argc, argv);
  if (!cmd) {
    std::fprintf(stderr, "ostrakit-devserver: %s\n\n%s", cmd.error().c_str(), usageText());
    return 2;
  }
  if (std::holds_alternative<helpRequest>(*cmd)) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  if (auto *a = std::get_if<addUserOptions>(&*cmd)) return runAddUser(*a);
  if (auto *p = std::get_if<pushOptions>(&*cmd)) return runPush(*p);
  if (auto *v = std::get_if<setToolVersionOptions>(&*cmd)) return runSetToolVersion(*v);
  // The other four alternatives have returned by now. A new alternative in `command` needs its own
  // branch above, or std::get throws here.
  return runServe(std::get<serveOptions>(*cmd));
}
