/*
 * Implements the small-file operations with Win32 calls, reporting a failure as operation, path
 * and the system's text. Access rights come from the containing folder, so the shared variants
 * simply forward to the private ones. New files are written and flushed before success is
 * returned, and ownedHandle closes them on each way out, which leaves them free for replaceFile to
 * rename.
 */
#include "os/privatefile.h"

#include <fmt/format.h>

#include "os/errortext_win.h"
#include "os/handle_win.h"
#include "os/testhooks.h"
#include "os/utf16_win.h"

namespace {

std::string failure(std::string_view op, const std::filesystem::path& path, DWORD err) {
  return fmt::format("{} {}: {}", op, narrow(path.wstring()), systemErrorText(err));
}

bool isDirectory(const std::filesystem::path& p) {
  const DWORD attrs = GetFileAttributesW(p.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a folder.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path) {
  // Sharing delete lets a save rename a new file over this one meanwhile.
  const ownedHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::unexpected(failure("open", path, GetLastError()));
  std::string data;
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
      // The error is read before h's destructor calls CloseHandle, which could change it.
      return std::unexpected(failure("read", path, GetLastError()));
    }
    if (got == 0) break;
    data.append(buf, got);
  }
  return data;
}

std::expected<void, std::string> makePrivateDirs(const std::filesystem::path& dir) {
  // The folder inherits the access list of the user's profile folder, which
  // only the user (and the system) can open.
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    // For C:\a\b the path first grows through "C:" and "C:\", the drive and its root, which cannot
    // be created.
    if (at == at.root_name() || at == at.root_path() || isDirectory(at)) continue;
    if (CreateDirectoryW(at.c_str(), nullptr)) continue;
    const DWORD err = GetLastError();
    // Another process may make the folder between the check and the call; that counts as success,
    // but a file of that name does not.
    if (err == ERROR_ALREADY_EXISTS && isDirectory(at)) continue;
    return std::unexpected(failure("mkdir", at, err));
  }
  return {};
}

std::expected<void, std::string> writeNewPrivateFile(const std::filesystem::path& path, std::string_view data) {
  // CREATE_NEW fails if the name is taken. Share mode 0 keeps other opens out until the handle
  // closes on return, so the rename has to come after this call.
  const ownedHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::unexpected(failure("open", path, GetLastError()));
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    DWORD put = 0;
    // WriteFile takes a 32-bit count, so data goes in pieces of at most 1 MiB: 2.5 MiB is offered
    // as 1, 1 and 0.5.
    const DWORD chunk = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left);
    if (!WriteFile(h.get(), p, chunk, &put, nullptr)) {
      return std::unexpected(failure("write", path, GetLastError()));
    }
    p += put;
    left -= put;
  }
  if (!FlushFileBuffers(h.get())) {
    return std::unexpected(failure("sync", path, GetLastError()));
  }
  testFileStep("sync", path);
  return {};
}

std::expected<void, std::string> makeSharedDirs(const std::filesystem::path& dir) { return makePrivateDirs(dir); }

std::expected<void, std::string> writeNewSharedFile(const std::filesystem::path& path, std::string_view data) {
  return writeNewPrivateFile(path, data);
}

std::expected<void, std::string> syncFile(const std::filesystem::path& path) {
  // Flushing needs write access; sharing everything leaves other readers alone.
  const ownedHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::unexpected(failure("open", path, GetLastError()));
  if (!FlushFileBuffers(h.get())) {
    return std::unexpected(failure("sync", path, GetLastError()));
  }
  testFileStep("sync", path);
  return {};
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A scanner or indexer that holds the old file open without sharing delete
  // makes the replace fail for a moment; try again briefly before giving up.
  DWORD err = 0;
  testFileStep("rename", from, to);
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
    // that readers could see half done.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    err = GetLastError();
    // Waiting would not cure other errors, such as a missing source, so they end the loop at once.
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
    // Twenty failed attempts add up to roughly 200 ms of sleep or more, spent on the calling
    // thread; the last error is then reported.
    Sleep(10);
  }
  return std::unexpected(
      fmt::format("rename {} {}: {}", narrow(from.wstring()), narrow(to.wstring()), systemErrorText(err)));
}
