// Locked-file errors: whether a failed replace of a tool's main file says that
// the file is held by a running program.
#pragma once

#include <string_view>

// The system's texts for a sharing violation or a denied access, in English
// and Chinese, found in the error's text without case.
bool isFileLocked(std::string_view errorText);
