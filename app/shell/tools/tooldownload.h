// Tool download and install: /app/tool/download starts a background task per
// tool key that fetches one file of a tool (directly, then through the
// system's proxy), and unpacks a zip archive into the tool's folder or puts
// any other file in place of the tool's main file; /app/tool/dlprogress
// reports the task's state to the page, which polls it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib { struct Request; struct Response; }

// The state of one tool key's download; every field is read and written
// under `mu`.
struct dlState {
  std::mutex mu;
  bool downloading = false;
  std::string phase;  // "", "direct", "proxy" or "data"
  int percent = 0;
  long long total = 0;
  long long written = 0;
  bool done = false;
  std::string error;

  void set(std::string_view newPhase);
  // The progress reply's object (takes `mu`).
  nlohmann::json progress();
};

// The current state of a tool key, or nothing.
std::shared_ptr<dlState> toolDownloadState(const std::string& toolKey);

// One attempt: GETs `url` into `dest` (IPv4 only, 10 s to connect, 12 s for
// the head, 15 s without progress, "Range: bytes=FROM-", at most 10
// redirects), publishing total, written and percent in `state`. Returns the
// reply's Content-Type, or the failure's text for the state's `error`.
// `resumeFrom` > 0 continues the file when the reply is a 206 whose range
// starts there and names `resumeTotal`, and starts it again otherwise.
struct resumePoint {
  long long from = 0;
  long long total = 0;
};
std::expected<std::string, std::string> downloadOnce(const std::string& url, const std::filesystem::path& dest,
                                                     dlState& state, const std::string& proxy,
                                                     resumePoint resume = {});

// A downloaded plain file becomes the tool's main file: marked executable,
// flushed to the disk, then renamed over the old one in one step. A failure
// leaves the old file as it was.
std::expected<void, std::string> placeDownloadedFile(const std::filesystem::path& temp,
                                                     const std::filesystem::path& target);

// Fetches and installs one file of a tool into the shell folder's
// `installDir` (see the route). `toolKey` names the download for resuming.
std::expected<void, std::string> downloadInstall(const std::string& url, const std::string& installDir,
                                                 const std::string& exePath, dlState& state,
                                                 const std::string& toolKey,
                                                 const std::filesystem::path& shellFolder);

// Whether a failed rename says that the file is held by a running program:
// the system's texts for a sharing violation or a denied access, in English
// and Chinese.
bool isFileLocked(std::string_view errorText);

// Whether the download is an archive to unpack: the address ends in ".zip"
// (any case), or the reply is typed as zip and the address does not end in
// ".exe".
bool isArchiveDownload(std::string_view url, std::string_view contentType);

void handleToolDownload(const httplib::Request& req, httplib::Response& res);
void handleToolDlProgress(const httplib::Request& req, httplib::Response& res);
