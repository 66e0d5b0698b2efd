// Formatting helpers shared by every log line: %q quoting, %v default text and
// %.1f numbers, so that each format is written the same way everywhere.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

// %q: the text in double quotes with escapes. Printable characters (non-ASCII
// included) stay as they are; \a \b \f \n \r \t \v \\ \" get their short
// escapes, other control characters \xNN, invalid UTF-8 bytes \xNN, and the
// characters that print as nothing or mislead (spaces other than the ASCII
// blank, C1 controls, zero-width and direction marks and the other format
// characters, private use) \uNNNN or \UNNNNNNNN.
std::string quoteText(std::string_view s);

// %v: a value's default text form.
inline std::string vText(std::string_view s) { return std::string(s); }
inline std::string vText(const char* s) { return s ? std::string(s) : std::string(); }
inline std::string vText(bool b) { return b ? "true" : "false"; }
inline std::string vText(const std::error_code& ec) { return ec.message(); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string vText(T n) { return fmt::format("{}", n); }
std::string vText(double d);

// %.1f: a number with one decimal.
inline std::string oneDecimal(double d) { return fmt::format("{:.1f}", d); }
