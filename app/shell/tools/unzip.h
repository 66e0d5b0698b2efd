// Unpacking a tool's zip archive into the tool's folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/diskroom.h"

// Where an entry name lands inside the folder, as a relative path of clean
// elements; "" when the entry must be skipped: names containing "..", a
// colon (drive letters, NTFS streams), a character that looks like a path
// separator but is none, or a control character. "/" and "\" both separate;
// leading separators stay inside the folder.
std::string entryTarget(std::string_view name);

// A file put into a folder: its path inside it ("/"-separated, as
// entryTarget gives it), size and CRC-32.
struct fileRecord {
  std::string path;
  long long size = 0;
  std::uint32_t crc = 0;
};

// Before anything is written the archive's directory is checked against
// `limits` and the disk: at most maxEntries entries, an unpacked total of at
// most maxRatio times the archive's size, and room for that total on the
// disk of `folder` (tools/diskroom.h). A refusal writes nothing. While
// unpacking, an entry whose data runs past the size its directory announced
// fails the unpacking.
//
// Unpacks every entry of `archive` into `folder` in the archive's order:
// folders are created (errors ignored), files with their parents, each
// entry's CRC-32 checked as its data is read to the end. Each file is written
// under a staged name beside its target and renamed over whatever stands at
// the name, so a link left there is replaced, never followed.
// Symbolic-link entries are written as plain files (the link text), never as
// links. Entry times and attributes are not applied; files the archive does
// not hold are left alone; entries written before a failure stay. A file
// entry named like a tool's file list (tools/toolmanifest.h) at the top of
// the folder is skipped. With `files`, each file written is recorded there
// with the size and CRC-32 the archive gives for it (checked while reading).
std::expected<void, std::string> unzipTo(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                         std::vector<fileRecord>* files = nullptr, const archiveLimits& limits = {});
