#include <gtest/gtest.h>

#include "base/httprecord.h"
#include "common/runningservice.h"
#include "service/localservice.h"

TEST(PreferredPort, StablePerAccountAndInsideTheSpan) {
  EXPECT_EQ(preferredPort("1000", 27300, 1000), preferredPort("1000", 27300, 1000));
  EXPECT_NE(preferredPort("1000", 27300, 1000), preferredPort("1001", 27300, 1000));
  for (const char* a : {"", "0", "1000", "administrator", "用户"}) {
    const unsigned p = preferredPort(a, 27300, 1000);
    EXPECT_GE(p, 27300u);
    EXPECT_LT(p, 28300u);
  }
  EXPECT_EQ(preferredPort("x", 27300, 0), 27300u);
}

TEST(ServiceKey, SixtyFourHexDigitsFreshEachTime) {
  const std::string a = newServiceKey(), b = newServiceKey();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(RequestAllowed, HostOriginAndKey) {
  const std::string key(64, 'k');
  // Held for the whole test: the table keeps only their characters' address.
  const std::string shortKey(63, 'k'), lastDiffers = std::string(63, 'k') + "K";
  struct {
    const char* host;
    const char* origin;  // nullptr: no Origin header
    const char* sentKey;
    bool needsKey, allowed;
  } cases[] = {
      {"127.0.0.1:4242", nullptr, nullptr, false, true},
      {"localhost:4242", nullptr, nullptr, false, true},
      {"127.0.0.1:4243", nullptr, nullptr, false, false},       // another port
      {"127.0.0.1", nullptr, nullptr, false, false},            // no port
      {"evil.example:4242", nullptr, nullptr, false, false},    // DNS rebinding
      {"127.0.0.1:4242.evil", nullptr, nullptr, false, false},
      {"LOCALHOST:4242", nullptr, nullptr, false, false},
      {"127.0.0.1:4242", "http://127.0.0.1:4242", key.c_str(), true, true},
      {"127.0.0.1:4242", "http://localhost:4242", key.c_str(), true, false},
      {"127.0.0.1:4242", "http://127.0.0.1:4243", key.c_str(), true, false},
      {"127.0.0.1:4242", "null", key.c_str(), true, false},     // sandboxed frame
      {"127.0.0.1:4242", "https://evil.example", nullptr, false, false},
      {"127.0.0.1:4242", nullptr, nullptr, true, false},        // key missing
      {"127.0.0.1:4242", nullptr, "", true, false},
      {"127.0.0.1:4242", nullptr, shortKey.c_str(), true, false},
      {"127.0.0.1:4242", nullptr, lastDiffers.c_str(), true, false},
      {"127.0.0.1:4242", nullptr, key.c_str(), true, true},
  };
  for (const auto& c : cases) {
    httpRequest req;
    req.headers.emplace("Host", c.host);
    if (c.origin) req.headers.emplace("Origin", c.origin);
    if (c.sentKey) req.headers.emplace("X-Ostrakit-Key", c.sentKey);
    EXPECT_EQ(requestAllowed(req, 4242, key, c.needsKey), c.allowed)
        << c.host << " " << (c.origin ? c.origin : "-") << " " << (c.sentKey ? c.sentKey : "-");
  }
  httpRequest twoHosts;
  twoHosts.headers.emplace("Host", "127.0.0.1:4242");
  twoHosts.headers.emplace("Host", "evil.example");
  EXPECT_FALSE(requestAllowed(twoHosts, 4242, key, false));
}

TEST(KeyScript, DefinesTheKeyOnlyForOurOrigin) {
  const std::string s = keyScript("http://127.0.0.1:4242", "abc\"</script>");
  EXPECT_NE(s.find("self.origin!==\"http://127.0.0.1:4242\""), std::string::npos);
  EXPECT_NE(s.find("writable:false,enumerable:false,configurable:false"), std::string::npos);
  EXPECT_NE(s.find(R"("abc\"</script>")"), std::string::npos);  // quoted as a JS string
}

TEST(LocalService, EveryAcceptedSocketSendsAtOnce) { expectAcceptedSocketsSendAtOnce(); }
