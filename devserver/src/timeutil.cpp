#include "timeutil.h"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace devserver {

int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }

static std::tm localTm(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string localDateTime(int64_t unixSeconds) {
  std::tm tm = localTm(unixSeconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string localDay(int64_t unixSeconds) {
  std::tm tm = localTm(unixSeconds);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string previousDay(const std::string &day) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(day.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return {};
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d - 1;  // mktime normalises day 0 to the last day of the previous month
  tm.tm_hour = 12;     // noon keeps daylight-saving shifts from moving the date
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return {};
  return localDay(static_cast<int64_t>(t));
}

}  // namespace devserver
