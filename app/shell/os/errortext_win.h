// Windows only: the system's text for an error code.
#pragma once

#include <windows.h>

#include <string>

// FormatMessageW's text for `code` in UTF-8 without the final line break;
// "错误 0xNNNNNNNN" when the system has none.
std::string systemErrorText(DWORD code);
