// Starting an installed tool for the page: /app/tool/launch, with the launch
// gate's running check, the user's choice to close running copies or start
// another, and the argument template filled from the remembered login.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct httpRequest;
struct httpResponse;

// The template with every "{username}" and then every "{password}" replaced
// (when a login is given; otherwise the placeholders stay), split at runs of
// white space. A quote is an ordinary character; no argument holds a blank.
std::vector<std::string> launchArguments(std::string_view argsTemplate, const std::optional<std::string>& username,
                                         const std::optional<std::string>& password);

void handleToolLaunch(const httpRequest& req, httpResponse& res);
