#include "tools/folderlock.h"

#include "tools/toolpath.h"

std::shared_ptr<std::mutex> folderLockTable::forFolder(std::string_view folder) {
  const std::string key = pathKey(folder);
  std::lock_guard lock(m_);
  auto& m = locks_[key];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

folderLockTable& shellFolderLocks() {
  static folderLockTable table;
  return table;
}
