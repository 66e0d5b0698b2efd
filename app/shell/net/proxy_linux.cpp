/*
 * The first non-empty variable wins, the lower-case name before the upper-case one.
 */
#include "net/proxy.h"

#include <cstdlib>

std::string systemProxy() {
  for (const char* name : {"http_proxy", "HTTP_PROXY"})
    if (const char* v = std::getenv(name); v && v[0]) return proxyFromEnvironmentValue(v);
  return {};
}
