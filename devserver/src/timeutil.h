// Local-time texts the backend stores and returns.
#pragma once

#include <cstdint>
#include <string>

namespace devserver {

// Seconds since 1970-01-01 UTC.
int64_t unixNow();

// "YYYY-MM-DD HH:MM:SS" in local time (what the page's list times parse).
std::string localDateTime(int64_t unixSeconds);

// "YYYY-MM-DD" in local time, the calendar day used for check-ins and daily tasks.
std::string localDay(int64_t unixSeconds);

// The local day before `day` ("YYYY-MM-DD"); empty when `day` does not parse.
std::string previousDay(const std::string &day);

}  // namespace devserver
