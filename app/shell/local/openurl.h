// External links: /app/openurl opens an http or https address in a desktop
// browser, never inside the window.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace httplib { struct Request; struct Response; }

// Opens a web address in the user's browser (or, without one, through the
// system's handler) and logs it; the error text is the one the page shows.
// Callers have checked isWebAddress.
std::expected<void, std::string> openInUserBrowser(const std::string& url);

// /app/openurl, body {"url": "..."}  →  {"msg","ok"}
void handleOpenURL(const httplib::Request& req, httplib::Response& res);
