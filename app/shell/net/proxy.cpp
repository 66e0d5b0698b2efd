/*
 * Turns raw proxy settings into a URL by string work alone; an empty result means no proxy.
 */
#include "net/proxy.h"

#include "base/textutil.h"

std::string proxyFromInternetSettings(std::optional<unsigned long> enable, std::optional<std::string> server) {
  if (!enable || *enable == 0 || !server || server->empty()) return {};
  if (server->find('=') == std::string::npos) return "http://" + *server;
  std::string_view list(*server);
  std::size_t pos = 0;
  while (pos <= list.size()) {
    auto semi = list.find(';', pos);
    if (semi == std::string_view::npos) semi = list.size();
    const std::string_view entry = list.substr(pos, semi - pos);
    if (entry.size() >= 5 && asciiLower(entry.substr(0, 5)) == "http=")
      return "http://" + std::string(entry.substr(5));
    pos = semi + 1;
  }
  return {};
}

std::string proxyFromEnvironmentValue(std::string_view value) {
  const std::string v(trimBlanks(value));
  if (v.empty()) return {};
  return v.find("://") == std::string::npos ? "http://" + v : v;
}
