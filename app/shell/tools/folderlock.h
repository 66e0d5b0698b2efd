// Folder locks: one mutex per tool folder, held while a download uses the
// folder's temporary file, so that two tools sharing a folder never write it
// at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class folderLockTable {
 public:
  // The folder's mutex, created at its first use and kept for the table's
  // lifetime. Spellings of one folder (samePath, tools/toolpath.h) share it.
  std::shared_ptr<std::mutex> forFolder(std::string_view folder);

 private:
  std::mutex m_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

// The shell's table, which every tool download uses.
folderLockTable& shellFolderLocks();
