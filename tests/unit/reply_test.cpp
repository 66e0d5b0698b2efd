#include <gtest/gtest.h>

#include "reply.h"

using nlohmann::json;

TEST(JsonLine, KeysSortedOneLineEscapedMarkup) {
  // A braced list whose elements are all pairs starting with a string becomes an object; {1, 2}
  // stays an array.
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
