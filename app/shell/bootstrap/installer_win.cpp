#include "bootstrap/installer_win.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <fmt/format.h>

#include "os/errortext_win.h"
#include "os/sysfunc_win.h"
#include "os/utf16_win.h"

namespace {

void appendQuoted(std::wstring& out, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    out += arg;
    return;
  }
  out += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      out.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(slashes, L'\\');
      out += arg[i];
    }
  }
  out += L'"';
}

std::string startError(const std::string& program, DWORD code) {
  return fmt::format("exec: \"{}\": {}", program, systemErrorText(code));
}

programOutcome waitFor(HANDLE process) {
  programOutcome o;
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    o.error = "wait: " + systemErrorText(GetLastError());
  } else {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
      o.error = "wait: " + systemErrorText(GetLastError());
    } else if (code != 0) {
      o.exitCode = code;
      o.error = fmt::format("exit status {}", code);
    }
  }
  CloseHandle(process);
  return o;
}

}  // namespace

std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring out;
  appendQuoted(out, widen(program));
  for (const auto& a : args) {
    out += L' ';
    appendQuoted(out, widen(a));
  }
  return out;
}

namespace {

// The program found through the search path, its window hidden, without a
// console window; its process handle.
std::expected<HANDLE, std::string> startHiddenProcess(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd = commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return std::unexpected(startError(program, GetLastError()));
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

}  // namespace

std::expected<programWaiter, std::string> startHidden(const std::string& program,
                                                      const std::vector<std::string>& args) {
  const auto process = startHiddenProcess(program, args);
  if (!process) return std::unexpected(process.error());
  HANDLE h = *process;
  return programWaiter([h] { return waitFor(h); });
}

std::optional<std::string> startHiddenDetached(const std::string& program, const std::vector<std::string>& args) {
  const auto process = startHiddenProcess(program, args);
  if (!process) return process.error();
  CloseHandle(*process);
  return std::nullopt;
}

std::expected<capturedRun, std::string> runCaptured(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return std::unexpected(startError(program, GetLastError()));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring cmd = commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  const DWORD startCode = GetLastError();
  CloseHandle(writeEnd);
  if (!ok) {
    CloseHandle(readEnd);
    return std::unexpected(startError(program, startCode));
  }
  CloseHandle(pi.hThread);
  capturedRun run;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) run.output.append(buf, n);
  CloseHandle(readEnd);
  const programOutcome o = waitFor(pi.hProcess);
  if (o.error && o.exitCode == 0) return std::unexpected(*o.error);
  run.exitCode = o.exitCode;
  return run;
}

std::optional<std::string> verifyAuthenticode(const std::filesystem::path& file) {
  using verifyFn = LONG WINAPI(HWND, GUID*, LPVOID);
  static const auto verify = systemFunction<verifyFn>(L"wintrust.dll", "WinVerifyTrust");
  if (!verify) return std::string("数字签名校验不可用(WinVerifyTrust 缺失)");
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const std::wstring path = file.wstring();
  WINTRUST_FILE_INFO fi{};
  fi.cbStruct = sizeof fi;
  fi.pcwszFilePath = path.c_str();
  WINTRUST_DATA wd{};
  wd.cbStruct = sizeof wd;
  wd.dwUIChoice = WTD_UI_NONE;
  wd.fdwRevocationChecks = WTD_REVOKE_NONE;
  wd.dwUnionChoice = WTD_CHOICE_FILE;
  wd.pFile = &fi;
  wd.dwStateAction = WTD_STATEACTION_VERIFY;
  const LONG rc = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
  wd.dwStateAction = WTD_STATEACTION_CLOSE;
  verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
  if (rc == 0) return std::nullopt;
  return fmt::format("数字签名校验失败(0x{:08X})", static_cast<unsigned long>(rc));
}
