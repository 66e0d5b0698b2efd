// Zip archives made on the spot with libzip, for the unpacking tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <zip.h>

#include "os/paths.h"

struct zipEntry {
  std::string name;
  std::string data;
  enum kind { file, folder, symlink } type = file;
  // Stored uncompressed, so a test can find and damage the bytes.
  bool stored = false;
};

// Builds the archive in entry order and returns false at the first entry that cannot be added. A
// repeated file name replaces the earlier entry, whereas a repeated folder name makes the call
// fail.
inline bool writeZip(const std::filesystem::path& path, const std::vector<zipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(pathText(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const auto& e : entries) {
    zip_int64_t i = -1;
    if (e.type == zipEntry::folder) {
      i = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The final 0 means libzip neither copies nor frees the bytes; they are read at zip_close,
      // so `entries` must stay unchanged until then.
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // A successful add hands the source to the archive; only after a failure is it still ours to
      // free.
      if (i < 0) zip_source_free(src);
    }
    if (i < 0) {
      zip_discard(z);
      return false;
    }
    if (e.stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    // The Unix mode sits in the upper 16 bits: 0120000 marks a symbolic link, 0777 its
    // permissions. The entry's data is the link's target.
    if (e.type == zipEntry::symlink)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
  }
  return zip_close(z) == 0;
}
