/*
 * Answers the same questions through Win32 calls and the registry, turning UTF-16 results into
 * UTF-8 where text is returned. Failures give empty values or a default name, not errors. Each
 * look-up asks Windows afresh; the one thing kept between calls is the address of CoInitializeEx.
 */
#include "os/system.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <bit>
#include <ctime>
#include <thread>
#include <vector>

#include "os/registry_win.h"
#include "os/sysfunc_win.h"
#include "os/utf16_win.h"

void initPlatform(int&, char**&) {
  // The main thread is a single-threaded COM apartment for the whole run
  // (shell links, the progress dialog and the web view all need one).
  static const auto coInit = systemFunction<decltype(CoInitializeEx)>(L"ole32.dll", "CoInitializeEx");
  if (coInit) coInit(nullptr, COINIT_APARTMENTTHREADED);
}

std::optional<std::filesystem::path> executablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A cut path returns n equal to the buffer size, so only a smaller n is a whole path.
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    // Truncated: the path is longer than the buffer.
    if (buf.size() >= 32768) return std::nullopt;
    // From 260 the size doubles up to 33280, past the longest path Windows allows, so the loop
    // ends.
    buf.resize(buf.size() * 2);
  }
}

namespace {

std::filesystem::path environmentFolder(const wchar_t* name) {
  // Without a buffer the call returns the size with the terminator, with one the length without
  // it: for a value of 4 characters n is 5 and got is 4.
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, v.data(), n);
  // A value that grew between the two calls no longer fits, gives got >= n and counts as unknown.
  if (got == 0 || got >= n) return {};
  v.resize(got);
  return v;
}

}  // namespace

std::filesystem::path roamingDataDir() { return environmentFolder(L"APPDATA"); }

std::filesystem::path installedDataDir() {
  const auto local = environmentFolder(L"LOCALAPPDATA");
  if (local.empty()) return {};
  return local / L"Ostrakit";
}

std::string machineGuid() {
  HKEY key = nullptr;
  // Asks for the 64-bit view, because a 32-bit process would otherwise be redirected to its own
  // part of the registry.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS)
    return {};
  const auto v = regString(key, L"MachineGuid");
  RegCloseKey(key);
  return v ? narrow(*v) : std::string();
}

std::string systemName() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return "未知系统";
  const auto product = regString(key, L"ProductName");
  const auto build = regString(key, L"CurrentBuildNumber");
  RegCloseKey(key);
  // A missing product name costs only that part; the whole name is unknown only when the key
  // cannot be opened.
  std::string name = product && !product->empty() ? narrow(*product) : std::string("Windows");
  if (build && !build->empty()) name += " build " + narrow(*build);
  return name;
}

std::string userAccountName() {
  wchar_t buf[257];  // UNLEN + 1
  DWORD n = 257;
  if (!GetUserNameW(buf, &n) || n == 0) return {};
  return narrow(std::wstring_view(buf, n - 1));  // n counts the terminator
}

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

void writeStderr(const std::string& line) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;  // a windowed process usually has none
  DWORD mode = 0, done = 0;
  // Succeeds only for a console, which takes UTF-16 so that the text does not depend on the
  // console's code page.
  if (GetConsoleMode(h, &mode)) {
    const std::wstring w = widen(line + "\n");
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
  } else {
    const std::string bytes = line + "\n";  // a pipe or file gets UTF-8
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  }
}

unsigned usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  // Each set bit is one processor, so a mask of binary 1011 gives 3. The mask is 0 when the
  // process has threads in several processor groups, and the thread library's count is used then.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}
