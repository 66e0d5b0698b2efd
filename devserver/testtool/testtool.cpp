// The development download server's test tool: a small program that stands
// for a real tool, so that download, install, running copies and launch can be
// walked end to end.
//
// At start it appends one line to "<program file name>.runs" beside itself:
//   {"pid":N,"cwd":"…","args":["…",…]}
// (JSON, UTF-8, arguments as the program received them, without argv[0]).
// Then it shows a window titled with its file name and runs until it is asked
// politely to close (WM_CLOSE on Windows, SIGTERM on Linux), ending with 0.
//
// Environment, for tests of the harder cases:
//   OSTRAKIT_TESTTOOL_HIDDEN=1        no visible window (a tray-only tool)
//   OSTRAKIT_TESTTOOL_IGNORE_CLOSE=1  the polite close is ignored (a hung tool)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>
#include <climits>
#endif

namespace {

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '1';
}

std::string runLine(long pid, const std::string& cwd, const std::vector<std::string>& args) {
  std::string line = "{\"pid\":" + std::to_string(pid) + ",\"cwd\":" + jsonText(cwd) + ",\"args\":[";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + jsonText(args[i]);
  return line + "]}\n";
}

#ifdef _WIN32

std::string narrow(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

bool ignoreClose = false;

LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) {
    if (!ignoreClose) DestroyWindow(w);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);

  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  std::wstring selfPath(self, n);
  wchar_t cwd[32768];
  GetCurrentDirectoryW(32768, cwd);
  const std::wstring name = selfPath.substr(selfPath.find_last_of(L"\\/") + 1);

  const std::string line = runLine(static_cast<long>(GetCurrentProcessId()), narrow(cwd), args);
  const std::wstring runs = selfPath + L".runs";
  HANDLE f = CreateFileW(runs.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
  }

  ignoreClose = envFlag("OSTRAKIT_TESTTOOL_IGNORE_CLOSE");
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = inst;
  wc.lpszClassName = L"OstrakitTestTool";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, name.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           360, 200, nullptr, nullptr, inst, nullptr);
  if (w && !envFlag("OSTRAKIT_TESTTOOL_HIDDEN")) ShowWindow(w, SW_SHOWNORMAL);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

#else

gboolean onTerm(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string selfPath = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv[0]);
  char cwd[PATH_MAX] = {};
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';

  const std::string line = runLine(static_cast<long>(::getpid()), cwd, args);
  if (std::FILE* f = std::fopen((selfPath + ".runs").c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }

  if (envFlag("OSTRAKIT_TESTTOOL_IGNORE_CLOSE")) ::signal(SIGTERM, SIG_IGN);
  const bool shown = !envFlag("OSTRAKIT_TESTTOOL_HIDDEN") && gtk_init_check(&argc, &argv);
  if (!shown) {
    // No window: wait for the polite close (or for the end by force).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    if (envFlag("OSTRAKIT_TESTTOOL_IGNORE_CLOSE")) {
      for (;;) ::pause();
    }
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
  }
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), selfPath.substr(selfPath.rfind('/') + 1).c_str());
  gtk_window_set_default_size(GTK_WINDOW(w), 360, 200);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (!envFlag("OSTRAKIT_TESTTOOL_IGNORE_CLOSE")) g_unix_signal_add(SIGTERM, onTerm, nullptr);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}

#endif
