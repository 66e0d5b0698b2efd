// The credential store under concurrent use, shared by the Linux and Windows
// tests: writers save distinct logins into one folder while a reader keeps
// loading. Every load must find one whole login that some save wrote, never a
// mix of two or a half-written file.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "local/credstore.h"

namespace credrace {

// Writer w's save number r. Passwords differ in length, so bytes of two saves
// mixed in one file cannot pass for either.
inline std::pair<std::string, std::string> login(int w, int r) {
  return {fmt::format("user-{}-{}", w, r), fmt::format("{}-{}", std::string(50 + r * 7 + w, 'x'), w)};
}

inline bool isWritten(const storedLogin& l) {
  int w = -1, r = -1;
  char end = 0;
  if (std::sscanf(l.username.c_str(), "user-%d-%d%c", &w, &r, &end) != 2) return false;
  return std::make_pair(l.username, l.password) == login(w, r);
}

struct outcome {
  int failures = 0;  // saves that did not answer {"ok":true}
  int strays = 0;    // loads that found nothing or a login nobody saved
  int loads = 0;
  std::optional<storedLogin> last;  // what a load finds once every save is done
};

inline outcome race(const std::filesystem::path& dir, int writers, int rounds) {
  const nlohmann::json ok = {{"ok", true}};
  const auto save = [&](int w, int r) {
    const auto [user, pass] = login(w, r);
    const auto body = nlohmann::json{{"username", user}, {"password", pass}, {"remember", true}}.dump();
    return credSaveReply(body, dir, [](std::string_view) {}) == ok;
  };
  std::atomic<int> failures{save(0, 0) ? 0 : 1}, strays{0}, loads{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const auto got = loadCred(dir);
      ++loads;
      if (!got || !isWritten(*got)) ++strays;
    }
  });
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int r = 0; r < rounds; ++r)
        if (!save(w, r)) ++failures;
    });
  for (auto& t : threads) t.join();
  done = true;
  reader.join();
  return {failures, strays, loads, loadCred(dir)};
}

}  // namespace credrace
