#include <gtest/gtest.h>

#include "base/reply.h"
#include "base/requestbody.h"

using nlohmann::json;

TEST(JsonLine, KeysSortedOneLineEscapedMarkup) {
  struct { json in; std::string out; } cases[] = {
      {{{"ok", true}}, "{\"ok\":true}\n"},
      {{{"version", "20261210"}, {"name", "Ostrakit"}}, "{\"name\":\"Ostrakit\",\"version\":\"20261210\"}\n"},
      {{{"msg", "拒绝访问"}, {"ok", false}}, "{\"msg\":\"拒绝访问\",\"ok\":false}\n"},
      {{{"b", 1}, {"B", 2}, {"a", 3}, {"_", 4}}, "{\"B\":2,\"_\":4,\"a\":3,\"b\":1}\n"},  // byte order
      {{{"html", "<script>&</script>"}}, "{\"html\":\"\\u003cscript\\u003e\\u0026\\u003c/script\\u003e\"}\n"},
      {{{"<k>", {{"z", 1}, {"y", {1, 2}}}}}, "{\"\\u003ck\\u003e\":{\"y\":[1,2],\"z\":1}}\n"},
      {{{"q", "a\"b\\c\n"}}, "{\"q\":\"a\\\"b\\\\c\\n\"}\n"},
      {{{"bad", std::string("\xff")}}, "{\"bad\":\"\xef\xbf\xbd\"}\n"},  // invalid UTF-8 replaced
  };
  for (const auto& c : cases) EXPECT_EQ(jsonLine(c.in), c.out);
}

TEST(RequestBody, MembersReadAsTheRoutesRead) {
  const auto body = nlohmann::json::parse(
      R"({"s":"t","n":null,"b":true,"i":-3,"f":3.0,"big":9223372036854775808,"max":9223372036854775807})");
  std::string text = "kept";
  bool flag = false;
  long long number = 7;
  EXPECT_TRUE(textMember(body, "s", text) && text == "t");
  text = "kept";
  EXPECT_TRUE(textMember(body, "n", text) && text == "kept");        // null: untouched
  EXPECT_TRUE(textMember(body, "absent", text) && text == "kept");   // absent: untouched
  EXPECT_FALSE(textMember(body, "i", text));                         // another type
  EXPECT_TRUE(boolMember(body, "b", flag) && flag);
  EXPECT_FALSE(boolMember(body, "s", flag));
  EXPECT_TRUE(intMember(body, "i", number) && number == -3);
  EXPECT_TRUE(intMember(body, "max", number) && number == 9223372036854775807LL);
  EXPECT_FALSE(intMember(body, "f", number));    // 3.0 is not a whole number here
  EXPECT_FALSE(intMember(body, "big", number));  // beyond a 64-bit signed integer
  EXPECT_FALSE(intMember(body, "s", number));
}
