// The browser lookup on a real registry: the tests write App Paths, the http
// UserChoice and a ProgId's open command into the private Wine prefix, point
// them at files of their own, and put the prefix's values back afterwards
// (Wine's own default browser would open the host's browser).
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/cmdline.h"
#include "base/httprecord.h"
#include "local/browser.h"
#include "local/openurl.h"
#include "logs/format.h"
#include "os/paths.h"
#include "os/utf16_win.h"

namespace {

// One registry value set for a test: the previous value (or its absence) and
// any key the test had to create are restored when it ends.
class regValue {
 public:
  regValue(HKEY root, const std::wstring& key, const std::wstring& name) : root_(root), key_(key), name_(name) {
    // The first missing key on the way down is the one to delete afterwards.
    for (std::size_t at = key.find('\\'); created_.empty(); at = key.find('\\', at + 1)) {
      const std::wstring part = key.substr(0, at);
      HKEY probe = nullptr;
      if (RegOpenKeyExW(root, part.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &probe) != ERROR_SUCCESS)
        created_ = part;
      if (probe) RegCloseKey(probe);
      if (at == std::wstring::npos) break;
    }
    RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &h_,
                    nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(h_, valueName(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      data_.resize(size);
      RegQueryValueExW(h_, valueName(), nullptr, &type_, data_.data(), &size);
      had_ = true;
    }
  }
  ~regValue() {
    if (had_) RegSetValueExW(h_, valueName(), 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
    else RegDeleteValueW(h_, valueName());
    RegCloseKey(h_);
    if (!created_.empty()) RegDeleteTreeW(root_, created_.c_str());
  }
  void set(const std::wstring& v, DWORD type = REG_SZ) {
    ASSERT_EQ(RegSetValueExW(h_, valueName(), 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                             static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void remove() { RegDeleteValueW(h_, valueName()); }

 private:
  const wchar_t* valueName() const { return name_.empty() ? nullptr : name_.c_str(); }
  HKEY root_;
  std::wstring key_, name_;
  HKEY h_ = nullptr;
  std::wstring created_;
  bool had_ = false;
  DWORD type_ = 0;
  std::basic_string<BYTE> data_;
};

const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const std::wstring userChoice = L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";

// Every registry place the lookup reads, emptied for the test.
struct browserRegistry {
  std::vector<std::unique_ptr<regValue>> values;
  regValue& at(HKEY root, const std::wstring& key, const std::wstring& name = L"") {
    values.push_back(std::make_unique<regValue>(root, key, name));
    return *values.back();
  }
  regValue *hkcu[5], *hklm[5], *choice, *command;
  browserRegistry() {
    const wchar_t* names[] = {L"360se.exe", L"360chrome.exe", L"chrome.exe", L"msedge.exe", L"iexplore.exe"};
    for (int i = 0; i < 5; ++i) {
      hkcu[i] = &at(HKEY_CURRENT_USER, appPaths + names[i]);
      hklm[i] = &at(HKEY_LOCAL_MACHINE, appPaths + names[i]);
      hkcu[i]->remove();
      hklm[i]->remove();
    }
    choice = &at(HKEY_CURRENT_USER, userChoice, L"ProgId");
    choice->set(L"OstrakitTest.URL");
    command = &at(HKEY_CLASSES_ROOT, L"OstrakitTest.URL\\shell\\open\\command");
    command->remove();
  }
  ~browserRegistry() {
    values.clear();
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"OstrakitTest.URL");
  }
};

// A folder of stand-in browsers: copies of a small system program that
// ignores its argument and exits.
struct browserFiles {
  std::wstring dir;
  browserFiles() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir = std::wstring(tmp) + L"ostrakit-browsers-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(dir.c_str(), nullptr);
  }
  ~browserFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::wstring program(const std::wstring& name) {
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    const std::wstring p = dir + name;
    CopyFileW((std::wstring(sys) + L"\\hostname.exe").c_str(), p.c_str(), FALSE);
    return p;
  }
  std::wstring text(const std::wstring& name) {
    const std::wstring p = dir + name;
    std::ofstream(std::filesystem::path(p)) << "not a program";
    return p;
  }
};

std::string found() {
  const auto b = findBrowser("http://example.com/");
  if (!b) return "(none)";
  EXPECT_EQ(b->args, std::vector<std::string>{"http://example.com/"});
  return b->program;
}

std::string openUrl(const std::string& url) {
  httpRequest req;
  req.body = "{\"url\":\"" + url + "\"}";
  httpResponse res;
  handleOpenURL(req, res);
  return res.body;
}

std::string lastLogLine(const std::string& marker) {
  std::ifstream in(*shellDir() / "box_debug.log", std::ios::binary);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find(marker) != std::string::npos) last = line;
  if (!last.empty() && last.back() == '\r') last.pop_back();
  const auto sp = last.find(' ', last.find(' ') + 1);
  return sp == std::string::npos ? last : last.substr(sp + 1);
}

}  // namespace

TEST(FindBrowser, OrderOnTheRegistry) {
  browserRegistry reg;
  browserFiles files;
  const std::wstring ie = files.program(L"iexplore.exe"), edge = files.program(L"msedge.exe"),
                     chrome = files.program(L"chrome.exe"), fav = files.program(L"Fav Browser.EXE"),
                     c360 = files.program(L"360chrome.exe"), se = files.program(L"360se.exe");
  EXPECT_EQ(found(), "(none)");

  reg.hklm[4]->set(ie);
  EXPECT_EQ(found(), narrow(ie));
  reg.hklm[3]->set(L"  \"" + edge + L"\" ");  // quotes and blanks around the path
  EXPECT_EQ(found(), narrow(edge));
  reg.hkcu[2]->set(files.dir + L"deleted.exe");  // a missing file: the machine's entry is next
  reg.hklm[2]->set(chrome, REG_EXPAND_SZ);
  EXPECT_EQ(found(), narrow(chrome));

  reg.command->set(L"\"" + fav + L"\" -osint -url \"%1\"");  // capitals in the extension
  EXPECT_EQ(found(), narrow(fav));
  reg.command->set(fav + L" \"%1\"");  // unquoted with a blank: cut there, so no default browser
  EXPECT_EQ(found(), narrow(chrome));
  reg.command->set(L"\"" + fav + L"\" \"%1\"");

  reg.hklm[1]->set(c360);
  EXPECT_EQ(found(), narrow(c360));  // preferred before the user's default
  reg.hkcu[0]->set(se);
  EXPECT_EQ(found(), narrow(se));
}

TEST(OpenUrl, StartsTheBrowserOrReportsWhyNot) {
  browserRegistry reg;
  browserFiles files;
  const std::wstring se = files.program(L"360se.exe");
  reg.hkcu[0]->set(se);
  EXPECT_EQ(openUrl("https://example.com/?a=1&b=\\\"2\\\" 3"), "{\"msg\":\"已打开\",\"ok\":true}\n");
  EXPECT_EQ(lastLogLine("打开外链: \"https://example.com/?a=1"),
            "打开外链: \"https://example.com/?a=1&b=\\\"2\\\" 3\" 浏览器=" + quoteText(narrow(se)));

  const std::wstring broken = files.text(L"360chrome.exe");
  reg.hkcu[0]->remove();
  reg.hkcu[1]->set(broken);
  const std::string reply = openUrl("http://example.com/broken");
  EXPECT_TRUE(reply.starts_with("{\"msg\":\"打开浏览器失败: ")) << reply;
  EXPECT_TRUE(reply.ends_with(",\"ok\":false}\n")) << reply;
  EXPECT_TRUE(lastLogLine("打开外链失败: \"http://example.com/broken\"").starts_with("打开外链失败: \"http://example.com/broken\" 浏览器="));

  // No candidate at all, and no rundll32 on the search path.
  reg.hkcu[1]->remove();
  reg.choice->remove();
  wchar_t oldPath[32768];
  const DWORD n = GetEnvironmentVariableW(L"PATH", oldPath, 32768);
  SetEnvironmentVariableW(L"PATH", files.dir.c_str());
  const std::string none = openUrl("http://example.com/none");
  SetEnvironmentVariableW(L"PATH", n ? oldPath : nullptr);
  EXPECT_EQ(lastLogLine("打开外链: \"http://example.com/none\""),
            "打开外链: \"http://example.com/none\" 无常用浏览器,走系统默认处理器");
  EXPECT_TRUE(none.starts_with("{\"msg\":\"打开浏览器失败: ")) << none;
}

TEST(WindowsCommandLine, ReadsBackThroughTheSystemParser) {
  const std::vector<std::string> args = {"C:\\Program Files\\B\\b.exe", "https://example.com/?q=\"a b\"&x=1",
                                         "", "trailing\\", "a\\\\\"b", "C:\\dir with\\x", "动作 编辑器", "\t"};
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(widen(windowsCommandLine(args)).c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < argc; ++i) back.push_back(narrow(argv[i]));
  LocalFree(argv);
  EXPECT_EQ(back, args);
}
