// Tool download and install: one file of a tool fetched into the tool
// folder's temporary file (directly, continuing a partial file where one is
// kept, then through the system's proxy), then a zip archive unpacked into
// the tool's folder or any other file put in place of the tool's main file.
// The routes that start it and report its progress are in
// tools/downloadroutes.h.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/download.h"
#include "tools/downloadstate.h"
#include "tools/folderlock.h"
#include "tools/resumerecord.h"

// The failure text of a download that the user cancelled.
inline constexpr std::string_view cancelledText = "已取消下载";

// One tool download as the page asks for it.
struct toolJob {
  std::string toolKey;     // names the download, its state and its resume record
  std::string url;         // the file's address
  std::string installDir;  // the tool folder, relative to the shell folder
  std::string exePath;     // the main file, relative to the tool folder
  bool isUpdate = false;   // replaces an installed tool: look for running copies first
  bool force = false;      // with isUpdate: end running copies instead of refusing
};

// One attempt of a download into `dest`, through `proxy` ("" for none),
// continuing the file at `resume` when its `from` is above 0.
struct downloadAttempt {
  std::string url;
  std::filesystem::path dest;
  std::string proxy;
  resumePoint resume;
};

// A failed attempt: what went wrong, for the code that decides what to do
// next, and the text that the page shows.
struct attemptFailure {
  downloadFailure kind = downloadFailure::connect;
  std::string text;
};

// A finished attempt: the reply's Content-Type, the file's size, and its
// CRC-32 when that was computed while the file was written (empty: read the
// file).
struct fetchedFile {
  std::string contentType;
  long long size = 0;
  std::optional<std::uint32_t> crc32;
};

// One attempt: GETs the address into the destination (IPv4 only, 10 s to
// connect, 12 s for the head, 15 s without progress, "Range: bytes=FROM-", at
// most 10 redirects), publishing total, written and percent in `state`.
// Returns the reply's Content-Type and, for a plain file, its checksum when
// known. A resumed attempt continues the file when
// the reply is a 206 whose range starts at `from` and names the resume's
// total; a 200 starts it again; any other reply is refused
// (downloadFailure::refused).
std::expected<fetchedFile, attemptFailure> downloadOnce(const downloadAttempt& attempt, dlState& state);

// A downloaded plain file becomes the tool's main file: marked executable,
// flushed to the disk, then renamed over the old one in one step. A failure
// leaves the old file as it was.
std::expected<void, std::string> placeDownloadedFile(const std::filesystem::path& temp,
                                                     const std::filesystem::path& target);

// Fetches and installs the job's file into the shell folder's tool folder,
// holding the folder's lock from `folders` while it uses the temporary file.
// Returns the text of the failure that the page shows.
std::expected<void, std::string> downloadInstall(const toolJob& job, dlState& state,
                                                 const std::filesystem::path& shellFolder,
                                                 folderLockTable& folders = shellFolderLocks());

// The tool folder as a text: the shell folder joined with `installDir` as
// sent, cleaned.
std::string toolFolderText(const std::filesystem::path& shellFolder, const std::string& installDir);

// Whether the download is an archive to unpack: the address ends in ".zip"
// (any case); otherwise, unless the address ends in ".exe", the reply's media
// type is a zip type (application/zip, application/x-zip-compressed,
// application/x-zip, …; parameters and case ignored) or the file begins with
// a zip entry's signature "PK\x03\x04" (`firstBytes`).
bool isArchiveDownload(std::string_view url, std::string_view contentType, std::string_view firstBytes = {});
