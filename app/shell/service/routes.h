// The route table of the local service: the index of everything the page can
// ask of the shell.
#pragma once

#include <vector>

#include "service/localservice.h"

std::vector<route> buildRouteTable();

void handlePing(const httpRequest& req, httpResponse& res);
void handleVersion(const httpRequest& req, httpResponse& res);
void handleDevGuid(const httpRequest& req, httpResponse& res);
