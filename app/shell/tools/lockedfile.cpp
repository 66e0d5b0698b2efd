#include "tools/lockedfile.h"

#include <string>

#include "base/textutil.h"

bool isFileLocked(std::string_view errorText) {
  if (errorText.empty()) return false;
  const std::string s = lowerText(errorText);
  // The system's texts for a file held open by a running program, in English
  // and Chinese ("access denied" and "sharing violation" as Wine words them).
  for (const char* marker : {"being used by another process", "正在使用此文件", "另一个程序", "access is denied",
                             "拒绝访问", "access denied", "sharing violation"})
    if (s.find(marker) != std::string::npos) return true;
  return false;
}
