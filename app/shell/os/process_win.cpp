#include "os/process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <thread>

#include "base/cmdline.h"
#include "os/errortext_win.h"
#include "os/sysfunc_win.h"
#include "os/utf16_win.h"

namespace {

// Closes its handle on every path.
struct handle {
  HANDLE h = nullptr;
  explicit handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  handle(handle&& o) noexcept : h(o.h) { o.h = nullptr; }
  ~handle() {
    if (h) CloseHandle(h);
  }
  explicit operator bool() const { return h != nullptr; }
};

startFailure failureOf(DWORD code) {
  startFailure f;
  f.code = code;
  f.text = systemErrorText(code);
  // A damaged or truncated program file is refused with one of these before
  // anything runs.
  f.notAProgram = code == ERROR_FILE_CORRUPT || code == ERROR_BAD_EXE_FORMAT || code == ERROR_BAD_FORMAT ||
                  code == ERROR_INVALID_EXE_SIGNATURE || code == ERROR_EXE_MARKED_INVALID ||
                  code == ERROR_EXE_MACHINE_TYPE_MISMATCH;
  return f;
}

}  // namespace

std::optional<std::vector<processEntry>> processSnapshot() {
  handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return std::nullopt;
  std::vector<processEntry> out;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap.h, &pe); more; more = Process32NextW(snap.h, &pe))
    out.push_back({static_cast<std::uint32_t>(pe.th32ProcessID), narrow(pe.szExeFile)});
  return out;
}

std::vector<processEntry> listProcesses() { return processSnapshot().value_or(std::vector<processEntry>{}); }

std::optional<std::filesystem::path> processImagePath(std::uint32_t pid) {
  using queryFn = BOOL WINAPI(HANDLE, DWORD, LPWSTR, PDWORD);
  static const auto query = systemFunction<queryFn>(L"kernel32.dll", "QueryFullProcessImageNameW");
  if (!query) return std::nullopt;
  handle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return std::nullopt;
  wchar_t buf[1024];
  DWORD size = 1024;
  if (!query(p.h, 0, buf, &size) || size == 0) return std::nullopt;
  return std::filesystem::path(std::wstring(buf, size));
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::optional<fileId> fileIdentity(const std::filesystem::path& path) {
  // Read access with every sharing mode, so that a running program file opens.
  handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(f.h, &info)) return std::nullopt;
  return fileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace {

BOOL CALLBACK gatherWindow(HWND w, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
  return TRUE;
}

}  // namespace

int askProcessToClose(std::uint32_t pid) {
  // The list belongs to this call only, so closes of several tools can run at once.
  std::vector<HWND> windows;
  EnumWindows(gatherWindow, reinterpret_cast<LPARAM>(&windows));
  int posted = 0;
  for (HWND w : windows) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != pid || !IsWindowVisible(w)) continue;
    if (PostMessageW(w, WM_CLOSE, 0, 0)) ++posted;
  }
  return posted;
}

terminateResult terminateProcess(std::uint32_t pid) {
  handle p(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  if (!p) return terminateResult::noAccess;
  return TerminateProcess(p.h, 1) ? terminateResult::ended : terminateResult::refused;
}

std::size_t waitProcessesExit(const std::vector<std::uint32_t>& pids, std::chrono::milliseconds limit) {
  std::vector<handle> list;
  for (const auto pid : pids) {
    handle p(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (p) list.push_back(std::move(p));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t running = 0;
  for (;;) {
    running = 0;
    for (const auto& p : list)
      if (WaitForSingleObject(p.h, 0) != WAIT_OBJECT_0) ++running;
    if (running == 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return running;
}

std::expected<std::uint32_t, startFailure> startProcess(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        const startOptions& options) {
  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(narrow(program.wstring()));
  all.insert(all.end(), args.begin(), args.end());
  std::wstring cmd = widen(windowsCommandLine(all));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = options.workDir.wstring();
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.noWindow ? CREATE_NO_WINDOW : 0);
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return std::unexpected(failureOf(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<std::uint32_t>(pi.dwProcessId);
}

std::expected<void, startFailure> startElevated(const std::filesystem::path& program, const std::string& params,
                                                const std::filesystem::path& workDir) {
  using shellExecuteFn = HINSTANCE WINAPI(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  static const auto shellExecute = systemFunction<shellExecuteFn>(L"shell32.dll", "ShellExecuteW");
  if (!shellExecute) return std::unexpected(failureOf(ERROR_PROC_NOT_FOUND));
  const std::wstring p = widen(params);
  const std::wstring dir = workDir.wstring();
  const auto rc = reinterpret_cast<INT_PTR>(shellExecute(nullptr, L"runas", program.c_str(),
                                                         p.empty() ? nullptr : p.c_str(),
                                                         dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL));
  if (rc > 32) return {};
  startFailure f;
  f.code = static_cast<std::uint32_t>(rc);
  f.text = systemErrorText(static_cast<DWORD>(rc));
  return std::unexpected(f);
}
