// External links: /app/openurl opens an http or https address in a desktop
// browser, never inside the window.
#pragma once

#include <string_view>

namespace httplib { struct Request; struct Response; }

// Exactly "http://" or "https://" at the start: case-sensitive, no trimming.
bool isWebAddress(std::string_view url);

// /app/openurl, body {"url": "..."}  →  {"msg","ok"}
void handleOpenURL(const httplib::Request& req, httplib::Response& res);
