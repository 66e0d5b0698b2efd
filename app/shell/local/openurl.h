// External links: /app/openurl opens an http or https address in a desktop
// browser, never inside the window.
#pragma once

#include <expected>
#include <string>
#include <string_view>

struct httpRequest;
struct httpResponse;

// Opens a web address in the user's browser (or, without one, through the
// system's handler) and logs it; the error text is the one the page shows.
// Callers have checked isWebAddress.
std::expected<void, std::string> openInUserBrowser(const std::string& url);

// /app/openurl, body {"url": "..."}  →  {"msg","ok"}
void handleOpenURL(const httpRequest& req, httpResponse& res);
