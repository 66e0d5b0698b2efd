#include <gtest/gtest.h>

#include "logs/format.h"

TEST(QuoteText, EscapesLikeQuotedLogValues) {
  struct { std::string in, out; } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\a\b\f\v", R"("\n\r\t\a\b\f\v")"},
      {std::string("\x01\x1f\x7f", 3), R"("\x01\x1f\x7f")"},
      {"工具 下载", "\"工具 下载\""},           // printable non-ASCII stays
      {"\xff\xfe", R"("\xff\xfe")"},            // invalid UTF-8 bytes
      {"\xe5\xb7", R"("\xe5\xb7")"},            // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},            // overlong form
      {"a\u2028b\ufeff", R"("a\u2028b\ufeff")"},  // invisible separators
      {"\xc2\x85", R"("\u0085")"},              // C1 control
      // spaces that look like nothing or like a blank, zero-width and
      // direction marks, private use: a quoted name shows what it holds
      {"a\u3000b\u00a0c", R"("a\u3000b\u00a0c")"},
      {"x\u200b\u202ey\u2066", R"("x\u200b\u202ey\u2066")"},
      {"\ue000\U000f0001\U000e0041", R"("\ue000\U000f0001\U000e0041")"},
      {"\u00e9\uff01\u3001\U0001f600", "\"\u00e9\uff01\u3001\U0001f600\""},  // printable stays
  };
  for (const auto& c : cases) EXPECT_EQ(quoteText(c.in), c.out) << c.in;
}

TEST(VText, DefaultForms) {
  EXPECT_EQ(vText(true), "true");
  EXPECT_EQ(vText(false), "false");
  EXPECT_EQ(vText(-42), "-42");
  EXPECT_EQ(vText(20261210LL), "20261210");
  EXPECT_EQ(vText(0.5), "0.5");
  EXPECT_EQ(vText(3.0), "3");
  EXPECT_EQ(vText(std::string_view("工具")), "工具");
  EXPECT_EQ(vText(static_cast<const char*>(nullptr)), "");
}

TEST(OneDecimal, RoundsToOneDecimal) {
  EXPECT_EQ(oneDecimal(0), "0.0");
  EXPECT_EQ(oneDecimal(12.25), "12.2");  // binary 12.25 is exact: round half to even
  EXPECT_EQ(oneDecimal(12.26), "12.3");
  EXPECT_EQ(oneDecimal(99.95), "100.0");
  EXPECT_EQ(oneDecimal(-1.04), "-1.0");
}
