// Windows only: string values of the registry.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// A string value (REG_SZ or REG_EXPAND_SZ, not expanded) of an open key,
// without its terminator; nothing when it is missing or of another type.
// An empty or null name reads the key's default value.
std::optional<std::wstring> regString(HKEY key, const wchar_t* name);
