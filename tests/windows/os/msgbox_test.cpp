// Message boxes shown by Wine under the test display, found by their title
// and answered the way a user would.
#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/msgbox.h"
#include "os/utf16_win.h"

namespace {

HWND waitForBox(const std::wstring& title) {
  for (int i = 0; i < 200; ++i) {
    if (HWND h = FindWindowW(L"#32770", title.c_str())) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

std::wstring boxText(HWND box) {
  wchar_t buf[1024] = {};
  GetDlgItemTextW(box, 0xFFFF, buf, 1024);  // the message's static control
  return buf;
}

}  // namespace

TEST(MsgBox, ShowsTheTextsAndReturnsTheButtonPressed) {
  if (!GetEnvironmentVariableW(L"DISPLAY", nullptr, 0)) GTEST_SKIP() << "no display";
  struct row {
    unsigned flags;
    int press;
    int expected;
  } rows[] = {
      {mb::error, IDOK, mb::idOk},
      {mb::info, IDOK, mb::idOk},
      {mb::question, IDYES, mb::idYes},
      {mb::question, IDNO, mb::idNo},
      // Wine shows this one without making it topmost, so only its answer is checked.
      {mb::warnTop, IDOK, mb::idOk},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << r.flags);
    const std::string title = "启动失败 " + std::to_string(++n);
    const std::string text = "界面引擎初始化失败\n\n请重新打开程序,若仍无法启动请联系技术客服";
    auto answer = std::async(std::launch::async, [&] { return msgBox(text, title, r.flags); });
    HWND box = waitForBox(widen(title));
    ASSERT_NE(box, nullptr);
    Sleep(300);  // found by its title while the box may still be setting itself up
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    EXPECT_EQ(boxText(box), widen(text));
    const bool yesNo = (r.flags & 0x0F) == MB_YESNO;
    EXPECT_EQ(GetDlgItem(box, IDYES) != nullptr, yesNo);
    EXPECT_EQ(GetDlgItem(box, IDNO) != nullptr, yesNo);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(r.press, BN_CLICKED), 0);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), r.expected);
  }
}
