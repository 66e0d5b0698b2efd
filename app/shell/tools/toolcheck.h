// The installed check: a tool is installed when its tool path (tools/toolpath.h)
// names a file; and the route /app/tool/check that asks it for the page.
#pragma once

#include <string>

struct httpRequest;
struct httpResponse;

// True when the entry exists and is not a folder; any error counts as false.
bool fileExists(const std::string& path);

// /app/tool/check?dir=…&exe=…  →  {"installed":bool}
void handleToolCheck(const httpRequest& req, httpResponse& res);
