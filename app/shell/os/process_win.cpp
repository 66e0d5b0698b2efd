#include "os/process_win.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <memory>
#include <thread>

#include <fmt/format.h>

#include "base/cmdline.h"
#include "os/errortext_win.h"
#include "os/sysfunc_win.h"
#include "os/utf16_win.h"

namespace {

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
  ownedHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return std::nullopt;
  std::vector<processEntry> out;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap.get(), &pe); more; more = Process32NextW(snap.get(), &pe))
    out.push_back({static_cast<std::uint32_t>(pe.th32ProcessID), narrow(pe.szExeFile)});
  return out;
}

std::vector<processEntry> listProcesses() { return processSnapshot().value_or(std::vector<processEntry>{}); }

std::optional<std::filesystem::path> processImagePath(std::uint32_t pid) {
  using queryFn = BOOL WINAPI(HANDLE, DWORD, LPWSTR, PDWORD);
  static const auto query = systemFunction<queryFn>(L"kernel32.dll", "QueryFullProcessImageNameW");
  if (!query) return std::nullopt;
  ownedHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return std::nullopt;
  wchar_t buf[1024];
  DWORD size = 1024;
  if (!query(p.get(), 0, buf, &size) || size == 0) return std::nullopt;
  return std::filesystem::path(std::wstring(buf, size));
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::optional<fileId> fileIdentity(const std::filesystem::path& path) {
  // Read access with every sharing mode, so that a running program file opens.
  ownedHandle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(f.get(), &info)) return std::nullopt;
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
  ownedHandle p(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  if (!p) return terminateResult::noAccess;
  return TerminateProcess(p.get(), 1) ? terminateResult::ended : terminateResult::refused;
}

std::size_t waitProcessesExit(const std::vector<std::uint32_t>& pids, std::chrono::milliseconds limit) {
  std::vector<ownedHandle> list;
  for (const auto pid : pids) {
    ownedHandle p(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (p) list.push_back(std::move(p));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t running = 0;
  for (;;) {
    running = 0;
    for (const auto& p : list)
      if (WaitForSingleObject(p.get(), 0) != WAIT_OBJECT_0) ++running;
    if (running == 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return running;
}

std::expected<createdProcess, DWORD> createProcess(createRequest request) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (request.hidden) {
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  if (request.output) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdOutput = request.output;
    si.hStdError = request.output;
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(request.program.empty() ? nullptr : request.program.c_str(), request.commandLine.data(),
                      nullptr, nullptr, request.output ? TRUE : FALSE, request.flags, nullptr,
                      request.workDir.empty() ? nullptr : request.workDir.c_str(), &si, &pi))
    return std::unexpected(GetLastError());
  const ownedHandle thread(pi.hThread);  // the shell has no use for it
  return createdProcess{ownedHandle(pi.hProcess), static_cast<std::uint32_t>(pi.dwProcessId)};
}

std::expected<std::uint32_t, startFailure> startProcess(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        const startOptions& options) {
  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(narrow(program.wstring()));
  all.insert(all.end(), args.begin(), args.end());
  createRequest request;
  request.program = program.wstring();
  request.commandLine = widen(windowsCommandLine(all));
  request.flags = CREATE_UNICODE_ENVIRONMENT | (options.noWindow ? CREATE_NO_WINDOW : 0);
  request.workDir = options.workDir.wstring();
  const auto started = createProcess(std::move(request));
  if (!started) return std::unexpected(failureOf(started.error()));
  return started->pid;
}

namespace {

std::string startError(const std::string& program, DWORD code) {
  return fmt::format("exec: \"{}\": {}", program, systemErrorText(code));
}

std::wstring searchedCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  return widen(windowsCommandLine(all));
}

programOutcome waitFor(const ownedHandle& process) {
  programOutcome o;
  DWORD code = 0;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.get(), &code)) {
    o.error = "wait: " + systemErrorText(GetLastError());
  } else if (code != 0) {
    o.exitCode = code;
    o.error = fmt::format("exit status {}", code);
  }
  return o;
}

// The program found through the search path, its window hidden, without a
// console window.
std::expected<createdProcess, std::string> startHiddenProcess(const std::string& program,
                                                              const std::vector<std::string>& args) {
  createRequest request;
  request.commandLine = searchedCommandLine(program, args);
  request.flags = CREATE_NO_WINDOW;
  request.hidden = true;
  auto started = createProcess(std::move(request));
  if (!started) return std::unexpected(startError(program, started.error()));
  return std::move(*started);
}

}  // namespace

std::expected<programWaiter, std::string> startHidden(const std::string& program,
                                                      const std::vector<std::string>& args) {
  auto started = startHiddenProcess(program, args);
  if (!started) return std::unexpected(started.error());
  auto process = std::make_shared<ownedHandle>(std::move(started->process));
  return programWaiter([process] { return waitFor(*process); }, [process] { TerminateProcess(process->get(), 1); });
}

std::optional<std::string> startHiddenDetached(const std::string& program, const std::vector<std::string>& args) {
  const auto started = startHiddenProcess(program, args);
  if (!started) return started.error();
  return std::nullopt;
}

std::expected<capturedRun, std::string> runCaptured(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!CreatePipe(&readRaw, &writeRaw, &sa, 0)) return std::unexpected(startError(program, GetLastError()));
  ownedHandle readEnd(readRaw), writeEnd(writeRaw);
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  createRequest request;
  request.commandLine = searchedCommandLine(program, args);
  request.hidden = true;
  request.output = writeEnd.get();
  auto started = createProcess(std::move(request));
  writeEnd.reset();  // the child holds its own copy; the read below ends when it exits
  if (!started) return std::unexpected(startError(program, started.error()));
  capturedRun run;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) && n > 0) run.output.append(buf, n);
  const programOutcome o = waitFor(started->process);
  if (o.error && o.exitCode == 0) return std::unexpected(*o.error);
  run.exitCode = o.exitCode;
  return run;
}

std::expected<void, startFailure> startElevated(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& workDir) {
  using shellExecuteFn = HINSTANCE WINAPI(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  static const auto shellExecute = systemFunction<shellExecuteFn>(L"shell32.dll", "ShellExecuteW");
  if (!shellExecute) return std::unexpected(failureOf(ERROR_PROC_NOT_FOUND));
  const std::wstring p = widen(windowsCommandLine(args));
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
