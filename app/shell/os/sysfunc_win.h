// Windows only: system functions bound by name at their first call, so that a
// function an old system lacks fails only the operation that needs it.
#pragma once

#include <windows.h>

// `name` from the system DLL `dll` (taken from the system folder, never from
// the program's folder); nullptr when the DLL or the function is missing.
FARPROC systemProc(const wchar_t* dll, const char* name);

// Typed form; keep the result in a function-local static so the look-up runs
// once:  static const auto fn = systemFunction<decltype(CoInitializeEx)>(L"ole32.dll", "CoInitializeEx");
template <typename Fn>
Fn* systemFunction(const wchar_t* dll, const char* name) {
  return reinterpret_cast<Fn*>(reinterpret_cast<void*>(systemProc(dll, name)));
}
