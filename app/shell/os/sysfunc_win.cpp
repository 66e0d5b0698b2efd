/*
 * Looks among the modules already loaded first, and only then loads the DLL by a full path built
 * from the system folder.
 */
#include "os/sysfunc_win.h"

#include <string>

FARPROC systemProc(const wchar_t* dll, const char* name) {
  HMODULE mod = GetModuleHandleW(dll);
  if (!mod) {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring full(dir, n);
    full += L'\\';
    full += dll;
    mod = LoadLibraryW(full.c_str());  // stays loaded for the process's life
    if (!mod) return nullptr;
  }
  return GetProcAddress(mod, name);
}
