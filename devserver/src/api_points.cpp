// The points overview.
#include "api_handlers.h"
#include "points.h"

namespace devserver {

// GET /api/points: balance, lifetime totals, check-in state, daily tasks and
// the latest ledger entries of the signed-in account.
apiReply handlePoints(backendContext &ctx, const apiRequest &req) {
  auto tx = ctx.store.begin(false);
  if (!tx) return apiInternal("points", tx.error());
  auto overview = pointsOverview(tx, req.user->id, req.now);
  if (!overview) return apiInternal("points", overview.error());
  return apiOk(std::move(*overview));
}

}  // namespace devserver
