/*
 * Checks the joining of an argument list into one Windows command line, comparing each case with
 * the exact expected text. Spaces, tabs, quotes and empty arguments call for surrounding quotes;
 * backslashes alone do not.
 */
#include <gtest/gtest.h>

#include "base/cmdline.h"

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  // Backslashes double only before a quote: in `a\\"b c` the two become four and a fifth escapes
  // the quote. `C:\dir\` has no space, gets no quotes and keeps its single final backslash.
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"C:\\b\\b.exe", "http://x/?a=1&b=2"}, R"(C:\b\b.exe http://x/?a=1&b=2)"},
      {{"C:\\Program Files\\B\\b.exe", "http://x/a b"}, R"("C:\Program Files\B\b.exe" "http://x/a b")"},
      {{"p", ""}, R"(p "")"},
      {{"p", "say \"hi\""}, R"(p "say \"hi\"")"},
      {{"p", "dir with\\"}, R"(p "dir with\\")"},         // a final backslash before the closing quote
      {{"p", "a\\\\\"b c"}, R"(p "a\\\\\"b c")"},         // backslashes before a quote
      {{"p", "C:\\no quote\\x"}, R"(p "C:\no quote\x")"},  // elsewhere they stay single
      {{"p", "tab\there"}, "p \"tab\there\""},
      {{"p", "动作 编辑器"}, "p \"动作 编辑器\""},
      {{"wusa.exe", "C:\\Ostrakit\\.env_kb4490628_12.msu", "/quiet", "/norestart"},
       R"(wusa.exe C:\Ostrakit\.env_kb4490628_12.msu /quiet /norestart)"},
      {{"C:\\Program Files\\x\\setup.exe", "a b", "", "say \"hi\"", "C:\\dir\\"},
       R"("C:\Program Files\x\setup.exe" "a b" "" "say \"hi\"" C:\dir\)"},
      {{"expand.exe", "-F:*", "C:\\my dir\\"}, R"(expand.exe -F:* "C:\my dir\\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsCommandLine(c.args), c.out) << c.out;
}
