/*
 * Counts processes by executable name, lowercasing both sides, over a given list or one taken at
 * the time of the call.
 */
#include "os/process.h"

#include "base/textutil.h"

int processCountByName(const std::vector<processEntry>& processes, std::string_view name) {
  const std::string want = lowerText(name);
  int n = 0;
  for (const auto& p : processes)
    if (lowerText(p.exeName) == want) ++n;
  return n;
}

int processCountByName(std::string_view name) { return processCountByName(listProcesses(), name); }
