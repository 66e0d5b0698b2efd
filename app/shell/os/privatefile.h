// Whole-file reads and writes for small private files (the credential store):
// new files only the user can read, flushed before they replace an old one.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The file's whole content, or the error's text ("open PATH: reason").
std::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path);

// Creates `dir` and its missing parents, each only accessible to the user
// (0700). An existing `dir` open to others is narrowed to 0700; existing
// parents are left as they are.
std::expected<void, std::string> makePrivateDirs(const std::filesystem::path& dir);

// Creates `path`, which must not exist yet, readable only by the user (0600),
// writes `data` and flushes it to the disk.
std::expected<void, std::string> writeNewPrivateFile(const std::filesystem::path& path, std::string_view data);

// The same for files that others may read (posters): folders 0755 and files
// 0644, less the umask. Windows has no modes; there both pairs create folders
// and files that inherit the access list of the folder they are made in.
std::expected<void, std::string> makeSharedDirs(const std::filesystem::path& dir);
std::expected<void, std::string> writeNewSharedFile(const std::filesystem::path& path, std::string_view data);

// Flushes an existing file's content to the disk (a download written piece by
// piece), so that replacing another file with it cannot leave an empty or
// partial file after a crash.
std::expected<void, std::string> syncFile(const std::filesystem::path& path);

// Renames `from` over `to`, replacing it in one step: a reader opens either
// the old file or the new one.
std::expected<void, std::string> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A save writes its new file under a staged name of its own beside the target
// and renames it over the target once it is whole. A process killed between
// the two leaves the staged file behind, and no later save reuses its name.

// The random tag of a staged name: 8 bytes, 16 hexadecimal digits.
inline constexpr std::size_t stagedTagBytes = 8;

// Whether `name` is exactly `stem` + "." + `hexDigits` lowercase hexadecimal
// digits + ".tmp", the staged name such a save gives its file.
bool isStagedName(std::string_view name, std::string_view stem, std::size_t hexDigits);

// How old a staged file must be before a sweep takes it for a leftover: far
// longer than any save takes, so a save still writing is never disturbed.
inline constexpr std::chrono::hours staleStagedAge{1};

// Removes the regular files directly in `dir` whose name (UTF-8)
// `isStagedFile` recognises and whose last write is more than `olderThan`
// ago. Links, folders and every other name are left alone; nothing is
// descended into. Every error is ignored: a sweep never fails the save that
// runs it.
void removeStaleStagedFiles(const std::filesystem::path& dir,
                            const std::function<bool(std::string_view name)>& isStagedFile,
                            std::filesystem::file_time_type::duration olderThan);
