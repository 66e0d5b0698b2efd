// One handler per backend route; the route table in backend.cpp lists them all.
#pragma once

#include "backend.h"

namespace devserver {

// Accounts (api_account.cpp)
apiReply handleLogin(backendContext &ctx, const apiRequest &req);
apiReply handleMe(backendContext &ctx, const apiRequest &req);
apiReply handleUserPrefs(backendContext &ctx, const apiRequest &req);

// Points (api_points.cpp)
apiReply handlePoints(backendContext &ctx, const apiRequest &req);

}  // namespace devserver
