// Windows only: UTF-8 inside the shell, UTF-16 at every Win32 call.
#pragma once

#include <string>
#include <string_view>

// Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
