// The route table of the local service: the index of everything the page can
// ask of the shell.
#pragma once

#include <vector>

#include "service/localservice.h"

std::vector<route> buildRouteTable();

void handlePing(const httplib::Request& req, httplib::Response& res);
void handleVersion(const httplib::Request& req, httplib::Response& res);
void handleDevGuid(const httplib::Request& req, httplib::Response& res);
