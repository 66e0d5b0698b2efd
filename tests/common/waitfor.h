// A bounded wait for the tests' own set-up (a server that must be listening):
// past its limit it ends the test program with a message naming what it waited
// for, so a set-up that never completes fails at once instead of hanging.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

template <class Ready>
void waitOrFail(Ready ready, const char* what, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "timed out after %lld ms waiting for %s\n", static_cast<long long>(limit.count()), what);
      std::fflush(stderr);
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
