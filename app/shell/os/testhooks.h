// Hooks that only test builds have (the dev preset); in a release build each
// one answers "nothing" and compiles to nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// OSTRAKIT_TEST_KEY: the per-start key, so browser tests can send it.
std::optional<std::string> testKey();
// OSTRAKIT_TEST_PORT: the preferred port (0: let the system choose).
std::optional<unsigned> testPort();
// OSTRAKIT_TEST_FAIL=listen|serve|environment|webview: take that failure path.
bool testFailure(std::string_view step);
// OSTRAKIT_TEST_EVENTS: a file that receives one line per event
// ("listening 23456", "navigate http://…", "dom-ready http://…").
void testEvent(std::string_view line);
bool testEventsWanted();
// OSTRAKIT_TEST_CONF_BASE: the configuration server's address in place of the
// build setting ("http://127.0.0.1:PORT").
std::optional<std::string> testConfBase();
// OSTRAKIT_TEST_UPDATE_KEY: the minisign public key of update signatures in
// place of the build setting.
std::optional<std::string> testUpdateKey();
// OSTRAKIT_TEST_API_BASE, OSTRAKIT_TEST_DOWNLOAD_BASE: the backend's and the
// download server's addresses ("http://127.0.0.1:PORT") in place of the build
// settings in the page the local service serves, as pairs of (built-in
// address, address of this run); empty when neither is set.
std::vector<std::pair<std::string, std::string>> testPageAddresses();
// OSTRAKIT_TEST_SCRIPT: JavaScript run in our own page once its DOM has loaded.
std::optional<std::string> testScript();
// OSTRAKIT_TEST_FREE_BYTES: the free space every disk reports.
std::optional<std::uint64_t> testFreeBytes();
// OSTRAKIT_TEST_UNSIGNED_RUNTIME=1: a fixed web view runtime folder is loaded
// without its code signatures (the tests' own stand-in runtime has none).
bool testUnsignedRuntime();
// The file layer's steps in the order they happen, for tests that check a
// save's durability: "sync\tPATH" once a file's content is on the disk,
// "rename\tFROM\tTO" as one file is about to replace another. A test installs
// an observer (an empty one stops it); release builds tell nothing.
void setFileStepObserver(std::function<void(const std::string& step)> observer);
void testFileStep(std::string_view step, const std::filesystem::path& path, const std::filesystem::path& to = {});
