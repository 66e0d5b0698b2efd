// The tool catalogue and tool uses.
#include "api_handlers.h"
#include "services.h"
#include "tools.h"

namespace devserver {

namespace {
constexpr const char *kMsgNoTool = "工具不存在";
}  // namespace

// GET /api/tools: every tool of the catalogue and this account's remaining uses.
apiReply handleTools(backendContext &ctx, const apiRequest &req) {
  auto tx = ctx.store.begin(false);
  if (!tx) return apiInternal("tools", tx.error());
  auto data = toolCatalogue(tx, req.user->id);
  if (!data) return apiInternal("tools", data.error());
  return apiOk(std::move(*data));
}

// POST /api/tools/use {tool_key}: counts one use of the tool and pays the day's
// tool-use task.
apiReply handleToolUse(backendContext &ctx, const apiRequest &req) {
  auto it = req.body.find("tool_key");
  if (it == req.body.end() || !it->is_string()) return apiFail(400, kMsgNoTool);
  const seedTool *t = findSeedTool(it->get<std::string>());
  if (!t) return apiFail(400, kMsgNoTool);
  auto tx = ctx.store.begin(true);
  if (!tx) return apiInternal("tool use", tx.error());
  if (auto r = recordToolUse(tx, req.user->id, *t, req.now); !r) return apiInternal("tool use", r.error());
  // The day's task pays for the first use of each new tool.
  if (auto r = payToolUseTask(tx, req.user->id, t->key, req.now); !r) return apiInternal("tool use", r.error());
  if (auto c = tx.commit(); !c) return apiInternal("tool use", c.error());
  return apiOk(nullptr);
}

}  // namespace devserver
