// Test helper: waits for a message box by its title, prints its text (UTF-8)
// on standard output and presses one of its buttons.
//
//   ostrakit-closebox TITLE BUTTON-ID TIMEOUT-MS [HOLD-MS]
//
// With HOLD-MS the box is left up that long before it is answered, and the
// shell's main window must stay hidden all that time.
//
// Exit code 0 when the box was found and answered, 3 when none appeared in
// time, 4 when the main window was visible beside it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

#include "os/utf16_win.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);  // narrow argv loses Chinese titles
  if (!argv || (argc != 4 && argc != 5)) {
    std::fputs("usage: ostrakit-closebox TITLE BUTTON-ID TIMEOUT-MS [HOLD-MS]\n", stderr);
    return 2;
  }
  const DWORD hold = argc == 5 ? static_cast<DWORD>(_wtoi(argv[4])) : 0;
  const std::wstring title = argv[1];
  const int button = _wtoi(argv[2]);
  const DWORD timeout = static_cast<DWORD>(_wtoi(argv[3]));
  const DWORD start = GetTickCount();
  HWND box = nullptr;
  while (!(box = FindWindowW(L"#32770", title.c_str()))) {
    if (GetTickCount() - start > timeout) return 3;
    Sleep(50);
  }
  Sleep(100);  // let the box finish drawing its controls
  bool mainShown = false;
  for (const DWORD held = GetTickCount(); !mainShown && GetTickCount() - held < hold; Sleep(50)) {
    HWND main = FindWindowW(L"OstrakitWindow", nullptr);
    mainShown = main && IsWindowVisible(main);
  }
  wchar_t text[2048] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 2048);
  const std::string out = narrow(text);
  _setmode(_fileno(stdout), _O_BINARY);  // the text's own line ends, not CR LF
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  return mainShown ? 4 : 0;
}
