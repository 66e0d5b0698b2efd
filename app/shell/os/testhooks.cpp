/*
 * Reads test settings from environment variables and carries events and file steps out to the
 * tests. With OSTRAKIT_TEST_HOOKS on, each query reads the environment anew, so the only setting
 * stored here is the step observer. With it off, the same functions are stubs that answer nothing,
 * and callers need no conditions of their own. Events go to a file under one lock, file steps to
 * the observer under another.
 */
#include "os/testhooks.h"

#include <cstdlib>
#include <mutex>

#include "os/appendfile.h"
#include "os/paths.h"
#include "settings.h"

#if OSTRAKIT_TEST_HOOKS

namespace {
// An empty variable counts as unset, so setting one to nothing switches its hook off.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] ? v : nullptr;
}
}  // namespace

std::optional<std::string> testKey() {
  if (const char* k = env("OSTRAKIT_TEST_KEY")) return std::string(k);
  return std::nullopt;
}

std::optional<unsigned> testPort() {
  // Text that does not start with a number reads as 0, which leaves the choice to the system.
  if (const char* p = env("OSTRAKIT_TEST_PORT")) return static_cast<unsigned>(std::strtoul(p, nullptr, 10));
  return std::nullopt;
}

bool testFailure(std::string_view step) {
  const char* f = env("OSTRAKIT_TEST_FAIL");
  // The variable names one step and is compared whole, so "listen,serve" matches neither step.
  return f && step == f;
}

bool testEventsWanted() { return env("OSTRAKIT_TEST_EVENTS") != nullptr; }

std::optional<std::string> testScript() {
  if (const char* s = env("OSTRAKIT_TEST_SCRIPT")) return std::string(s);
  return std::nullopt;
}

void testEvent(std::string_view line) {
  static std::mutex m;
  const char* file = env("OSTRAKIT_TEST_EVENTS");
  if (!file) return;
  std::lock_guard lock(m);
  appendWhole(pathFromText(file), std::string(line) + "\n", 0);
}

std::optional<std::string> testConfBase() {
  if (const char* b = env("OSTRAKIT_TEST_CONF_BASE")) return std::string(b);
  return std::nullopt;
}

std::optional<std::string> testUpdateKey() {
  if (const char* k = env("OSTRAKIT_TEST_UPDATE_KEY")) return std::string(k);
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> testPageAddresses() {
  std::vector<std::pair<std::string, std::string>> out;
  if (const char* b = env("OSTRAKIT_TEST_API_BASE")) out.emplace_back(settings::apiBase, b);
  if (const char* b = env("OSTRAKIT_TEST_DOWNLOAD_BASE")) out.emplace_back(settings::downloadBase, b);
  return out;
}

bool testUnsignedRuntime() {
  const char* v = env("OSTRAKIT_TEST_UNSIGNED_RUNTIME");
  // Only "1" turns this on; "true" or "yes" leave it off.
  return v && std::string_view(v) == "1";
}

std::optional<std::uint64_t> testFreeBytes() {
  if (const char* f = env("OSTRAKIT_TEST_FREE_BYTES")) return std::strtoull(f, nullptr, 10);
  return std::nullopt;
}

namespace {
// Guards the observer against being replaced while a step is being reported.
std::mutex fileStepMutex;
std::function<void(const std::string&)> fileStepObserver;
}  // namespace

void setFileStepObserver(std::function<void(const std::string& step)> observer) {
  std::lock_guard lock(fileStepMutex);
  // Once this returns, the earlier observer is not running and will not be called again, so what
  // it captured may go.
  fileStepObserver = std::move(observer);
}

void testFileStep(std::string_view step, const std::filesystem::path& path, const std::filesystem::path& to) {
  std::lock_guard lock(fileStepMutex);
  if (!fileStepObserver) return;
  std::string line = std::string(step) + "\t" + pathText(path);
  if (!to.empty()) line += "\t" + pathText(to);
  // Runs with the lock held, and the mutex is not recursive: an observer must not call
  // setFileStepObserver or cause another file step on its own thread.
  fileStepObserver(line);
}

#else

std::optional<std::string> testKey() { return std::nullopt; }
std::optional<unsigned> testPort() { return std::nullopt; }
bool testFailure(std::string_view) { return false; }
bool testEventsWanted() { return false; }
std::optional<std::string> testScript() { return std::nullopt; }
std::optional<std::string> testUpdateKey() { return std::nullopt; }
void testEvent(std::string_view) {}
std::optional<std::string> testConfBase() { return std::nullopt; }
std::vector<std::pair<std::string, std::string>> testPageAddresses() { return {}; }
std::optional<std::uint64_t> testFreeBytes() { return std::nullopt; }
bool testUnsignedRuntime() { return false; }
void setFileStepObserver(std::function<void(const std::string&)>) {}
void testFileStep(std::string_view, const std::filesystem::path&, const std::filesystem::path&) {}

#endif
