// Opening outside links in a desktop browser (one implementation per platform).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "local/browserlookup.h"

// The browser that should open `url`, read afresh from the system on every
// call; nothing when no candidate is found.
std::optional<browserCommand> findBrowser(const std::string& url);

// Starts the browser without a console window and does not wait for it.
std::expected<void, std::string> startBrowser(const browserCommand& cmd);

// Hands `url` to the system's own URL handler (rundll32 url.dll,
// FileProtocolHandler on Windows, xdg-open on Linux), not waited for.
std::expected<void, std::string> openWithSystemHandler(const std::string& url);
