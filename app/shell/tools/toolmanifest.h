// The file list of an installed tool: every install writes, inside the tool's
// folder, a small record of the files it put there with their sizes and
// CRC-32 checksums, one record per tool key (two tools may share a folder).
// The repair check compares the folder with it and the uninstall removes
// exactly what it lists.
//
// The checksum is CRC-32 (zlib's): a zip archive carries each entry's CRC-32,
// so an unpacked tool's list costs no pass over its data, and checking a file
// reads it once at the speed of the disk. It finds damage, not forgery, which
// is what a repair is for.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/unzip.h"

struct toolManifest {
  std::string toolKey;
  std::vector<fileRecord> files;  // paths relative to the folder, "/"-separated, each once
};

// The record's file name for a tool key: ".ostrakit-" and 16 hexadecimal
// digits of the key's digest, then ".manifest". Names of this form are the
// shell's own: an archive entry of that name at the top of the folder is not
// unpacked.
std::string manifestFileName(std::string_view toolKey);
bool isManifestFileName(std::string_view name);

// The tool key's record in `folder`; nothing when there is none or it does
// not read as one. Entries whose path is not a clean path inside the folder
// (unzip.h's entryTarget) are dropped.
std::optional<toolManifest> readManifest(const std::filesystem::path& folder, std::string_view toolKey);

// Every record in `folder`, of any tool key.
std::vector<toolManifest> folderManifests(const std::filesystem::path& folder);

// Writes the record atomically: a staged file beside it, flushed, then
// renamed over the old record, so a killed write leaves the old record or
// the new one, never a torn one. Stale staged files of earlier kills go.
std::expected<void, std::string> writeManifest(const std::filesystem::path& folder, const toolManifest& manifest);

// After an install put `installed` into `folder`: the key's record gains
// them (replacing entries of the same path); entries of earlier installs
// whose file is gone are dropped.
std::expected<void, std::string> recordInstalledFiles(const std::filesystem::path& folder, const std::string& toolKey,
                                                      const std::vector<fileRecord>& installed);

// The file's size and CRC-32 as a record named `path`.
std::expected<fileRecord, std::string> describeFile(const std::filesystem::path& file, const std::string& path);

// The listed files that are missing, of another size or another checksum,
// in the record's order.
std::vector<std::string> damagedFiles(const std::filesystem::path& folder, const toolManifest& manifest);

// Removes the record of a tool key; false when it could not be removed.
bool removeManifest(const std::filesystem::path& folder, std::string_view toolKey);
