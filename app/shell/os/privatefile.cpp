/*
 * Recognises leftover staged files by name and sweeps old ones from a folder, passing over what it
 * cannot inspect or delete.
 */
#include "os/privatefile.h"

#include <system_error>

#include "os/paths.h"

bool isStagedName(std::string_view name, std::string_view stem, std::size_t hexDigits) {
  constexpr std::string_view suffix = ".tmp";
  // With the stem "a.json" and 16 digits the length must be 6 + 1 + 16 + 4 = 27. Checking it first
  // keeps the indexing below in range.
  if (name.size() != stem.size() + 1 + hexDigits + suffix.size()) return false;
  if (!name.starts_with(stem) || !name.ends_with(suffix) || name[stem.size()] != '.') return false;
  for (const char c : name.substr(stem.size() + 1, hexDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void removeStaleStagedFiles(const std::filesystem::path& dir,
                            const std::function<bool(std::string_view name)>& isStagedFile,
                            std::filesystem::file_time_type::duration olderThan) {
  namespace fs = std::filesystem;
  const auto cutoff = fs::file_time_type::clock::now() - olderThan;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    try {
      const fs::path& path = it->path();
      if (!isStagedFile(pathText(path.filename()))) continue;
      // Kept apart from ec, which ends the loop: trouble with one file must not stop the sweep.
      std::error_code fileEc;
      // The entry itself, not what a link points to.
      if (!fs::is_regular_file(fs::symlink_status(path, fileEc))) continue;
      const auto written = fs::last_write_time(path, fileEc);
      // A file whose time cannot be read, or equals the cutoff, stays.
      if (fileEc || !(written < cutoff)) continue;
      fs::remove(path, fileEc);
    } catch (const std::exception&) {
      // A name that has no UTF-8 form (a broken wide name on Windows) is not ours.
    }
  }
}
