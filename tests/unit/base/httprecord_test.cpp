// The request and reply records the route handlers read and fill in: field
// names compare without regard to case, parameters with it, and a reply
// never carries a field that could split its head.
#include <gtest/gtest.h>

#include "base/httprecord.h"

TEST(HttpRecord, FieldsMatchInAnyCaseParametersOnlyExactly) {
  httpRequest req;
  req.headers = {{"Content-Length", "5"}, {"X-Ostrakit-Key", "a"}, {"x-ostrakit-key", "b"}};
  req.params = {{"dir", "one"}, {"dir", "two"}, {"Dir", "three"}};
  EXPECT_TRUE(req.has_header("content-length"));
  EXPECT_EQ(req.get_header_value("CONTENT-LENGTH"), "5");
  EXPECT_EQ(req.get_header_value_count("X-OSTRAKIT-KEY"), 2u);
  EXPECT_EQ(req.get_header_value("x-ostrakit-key", 1), "b");
  EXPECT_EQ(req.get_header_value("x-ostrakit-key", 2), "");
  EXPECT_FALSE(req.has_header("Origin"));
  EXPECT_EQ(req.get_header_value("Origin"), "");

  EXPECT_EQ(req.get_param_value("dir"), "one");
  EXPECT_EQ(req.get_param_value("dir", 1), "two");
  EXPECT_EQ(req.get_param_value("Dir"), "three");
  EXPECT_FALSE(req.has_param("DIR"));
  EXPECT_EQ(req.get_param_value("exe"), "");
}

TEST(HttpRecord, ContentReplacesItsTypeAndLineBreaksNeverEnterTheHead) {
  httpResponse res;
  EXPECT_EQ(res.status, -1);
  res.set_header("content-type", "text/plain");
  res.set_content("{}", "application/json");
  EXPECT_EQ(res.body, "{}");
  EXPECT_EQ(res.headers.count("Content-Type"), 1u);
  EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
  const char bytes[] = {'a', '\0', 'b'};
  res.set_content(bytes, sizeof bytes, "application/octet-stream");
  EXPECT_EQ(res.body, std::string(bytes, sizeof bytes));
  EXPECT_EQ(res.get_header_value("content-type"), "application/octet-stream");

  res.set_header("Cache-Control", "no-store");
  res.set_header("Cache-Control", "private");  // added, as a repeated field
  EXPECT_EQ(res.headers.count("cache-control"), 2u);
  for (const char* bad : {"x\r\nSet-Cookie: a=b", "x\n", "\r"}) {
    res.set_header("X-Test", bad);
    res.set_header(bad, "x");
  }
  EXPECT_FALSE(res.has_header("X-Test"));
  EXPECT_EQ(res.headers.size(), 3u);
}
