#include <gtest/gtest.h>

#include "window/navpolicy.h"

TEST(NavPolicy, OriginOfAddresses) {
  struct { const char* url; const char* origin; } cases[] = {
      {"http://127.0.0.1:23100/?_v=1", "http://127.0.0.1:23100"},
      {"HTTP://LocalHost:23100/x", "http://localhost:23100"},
      {"http://127.0.0.1:23100", "http://127.0.0.1:23100"},
      {"http://127.0.0.1:23100#top", "http://127.0.0.1:23100"},
      {"http://example.com:80/a", "http://example.com"},
      {"https://example.com:443/a", "https://example.com"},
      {"https://example.com:0443/a", "https://example.com"},
      {"https://example.com:8443/a", "https://example.com:8443"},
      // User info is not the host: this is evil.example, not our loopback.
      {"http://127.0.0.1:23100@evil.example/", "http://evil.example"},
      {"http://127.0.0.1:23100\\@evil.example/", "http://127.0.0.1:23100"},
      {"http://[::1]:23100/", "http://[::1]:23100"},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"javascript:alert(1)", ""},
      {"http://:80/", ""},
      {"http://host:8x/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originOf(c.url), c.origin) << c.url;
}

TEST(NavPolicy, TopLevelStaysOnlyOnOurOwnOrigin) {
  const std::string own = "http://127.0.0.1:23100";
  struct { const char* url; navAction action; } cases[] = {
      {"http://127.0.0.1:23100/?_v=1767052800", navAction::stay},
      {"http://127.0.0.1:23100/#/tools", navAction::stay},
      {"http://127.0.0.1:23100/kaiqu.html", navAction::stay},
      {"http://127.0.0.1:23101/", navAction::openOutside},   // another port is another origin
      {"http://localhost:23100/", navAction::openOutside},   // so is another spelling of the host
      {"https://127.0.0.1:23100/", navAction::openOutside},
      {"https://forum.example/thread/1", navAction::openOutside},
      {"http://127.0.0.1:23100@evil.example/", navAction::openOutside},
      {"about:blank", navAction::refuse},
      {"file:///C:/Windows/win.ini", navAction::refuse},
      {"ftp://example.com/", navAction::refuse},
      {"javascript:void(0)", navAction::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(topLevelNavigation(own, c.url), c.action) << c.url;
}

TEST(NavPolicy, NewWindowsGoToTheBrowserOnlyForWebAddresses) {
  EXPECT_EQ(newWindowRequest("https://ai.example/chat"), navAction::openOutside);
  EXPECT_EQ(newWindowRequest("http://127.0.0.1:23100/"), navAction::openOutside);
  EXPECT_EQ(newWindowRequest("about:blank"), navAction::refuse);
  EXPECT_EQ(newWindowRequest("file:///etc/passwd"), navAction::refuse);
  // Exactly as /app/openurl: the scheme as written, no trimming.
  EXPECT_EQ(newWindowRequest(" https://ai.example/"), navAction::refuse);
}
