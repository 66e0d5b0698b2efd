// The proxy the user's system settings name for web traffic, which a tool
// download tries when the direct connection fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A proxy URL ("http://host:port") or "" when none is set. Windows: the
// current user's Internet settings (ProxyEnable and ProxyServer). Linux: the
// proxy that the user's environment names for http (http_proxy, HTTP_PROXY).
std::string systemProxy();

// The Internet-settings rule: enabled and a non-empty server list; a list
// without "=" names one proxy for everything, otherwise the first entry that
// begins with "http=" (any case) names it; entries for other schemes are not
// used.
std::string proxyFromInternetSettings(std::optional<unsigned long> enable, std::optional<std::string> server);

// An environment proxy value as a URL: "host:port" gets "http://".
std::string proxyFromEnvironmentValue(std::string_view value);
