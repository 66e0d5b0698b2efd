// The plain web servers: configuration (policy texts), downloads, and the
// stand-in for the outside web sites.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <httplib.h>

namespace devserver {

// GET /Verification/NAME.txt from DATA/config/Verification; the query is ignored.
void installConfigServer(httplib::Server &srv, const std::filesystem::path &dataDir);

// Static files of DATA/download with Content-Length, Range (206, 416) and a
// content type by extension.
void installDownloadServer(httplib::Server &srv, const std::filesystem::path &dataDir);

// Files of DATA/site where they exist (the tool site's /tool/down/...), and for
// every other GET a small page naming the site and path it stands for.
void installSiteServer(httplib::Server &srv, const std::filesystem::path &dataDir);

// `s` with & < > " ' written as character references, for text in a page.
std::string htmlEscape(std::string_view s);

}  // namespace devserver
