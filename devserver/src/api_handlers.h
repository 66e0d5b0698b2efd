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

// Account services (api_services.cpp)
apiReply handleCheckin(backendContext &ctx, const apiRequest &req);
apiReply handleRechargeCreate(backendContext &ctx, const apiRequest &req);
apiReply handleRechargeStatus(backendContext &ctx, const apiRequest &req);
apiReply handleRedeemItems(backendContext &ctx, const apiRequest &req);
apiReply handleRedeem(backendContext &ctx, const apiRequest &req);
apiReply handleReferralMy(backendContext &ctx, const apiRequest &req);
apiReply handleReferralBind(backendContext &ctx, const apiRequest &req);
apiReply handleFeedbackTools(backendContext &ctx, const apiRequest &req);
apiReply handleFeedbackVote(backendContext &ctx, const apiRequest &req);
apiReply handleFeedbackMessage(backendContext &ctx, const apiRequest &req);
apiReply handleFeedbackAdminList(backendContext &ctx, const apiRequest &req);
apiReply handleHeartbeat(backendContext &ctx, const apiRequest &req);
apiReply handlePushLatest(backendContext &ctx, const apiRequest &req);
apiReply handlePushList(backendContext &ctx, const apiRequest &req);
// Tools (api_tools.cpp)
apiReply handleTools(backendContext &ctx, const apiRequest &req);
apiReply handleToolUse(backendContext &ctx, const apiRequest &req);

}  // namespace devserver
