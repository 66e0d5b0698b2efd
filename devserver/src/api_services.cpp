// Check-in, recharge, redemption, referrals, votes and suggestions, the
// heartbeat and pushed notices. Every change runs in one write transaction.
#include <fmt/format.h>

#include "api_handlers.h"
#include "points.h"
#include "services.h"

namespace devserver {

namespace {

std::string textOf(const nlohmann::json &body, const char *key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Runs `fn(tx)` in a write transaction and commits when it answered success.
template <class Fn>
apiReply inWriteTxn(backendContext &ctx, const char *where, Fn &&fn) {
  auto tx = ctx.store.begin(true);
  if (!tx) return apiInternal(where, tx.error());
  apiReply r = fn(tx);
  if (r.code != 0) return r;
  if (auto c = tx.commit(); !c) return apiInternal(where, c.error());
  return r;
}

template <class Fn>
apiReply inReadTxn(backendContext &ctx, const char *where, Fn &&fn) {
  auto tx = ctx.store.begin(false);
  if (!tx) return apiInternal(where, tx.error());
  return fn(tx);
}

nlohmann::json orderJson(const rechargeOrder &o, const std::string &qrUrl) {
  return {{"order_no", o.orderNo}, {"qr_url", qrUrl}, {"amount_fen", o.amountFen}, {"points", o.points},
          {"channel", o.channel}};
}

}  // namespace

// POST /api/checkin: today's check-in, once a day.
apiReply handleCheckin(backendContext &ctx, const apiRequest &req) {
  return inWriteTxn(ctx, "checkin", [&](sqlTxn &tx) {
    auto r = doCheckin(tx, req.user->id, req.now);
    if (!r) return apiInternal("checkin", r.error());
    if (r->already) return apiFail(400, "今日已签到,明天再来吧");
    return apiOk({{"points", r->points}, {"consecutive_days", r->consecutiveDays}, {"balance", r->balance}},
                 fmt::format("签到成功,连签 {} 天", r->consecutiveDays));
  });
}

// POST /api/points/recharge/create {amount (yuan), channel}: a new unpaid order
// whose qr_url is the development servers' payment page for it.
apiReply handleRechargeCreate(backendContext &ctx, const apiRequest &req) {
  auto it = req.body.find("amount");
  auto fen = it == req.body.end() ? std::nullopt : rechargeAmountFen(*it);
  if (!fen) return apiFail(400, "充值金额需在 1 ~ 5000 元之间,最多两位小数");
  std::string channel = textOf(req.body, "channel");
  if (channel.empty()) channel = "wechat";
  if (channel != "wechat" && channel != "alipay") return apiFail(400, "不支持的支付方式");
  const std::string host = req.http.get_header_value("Host");
  return inWriteTxn(ctx, "recharge", [&](sqlTxn &tx) {
    auto o = createRechargeOrder(tx, req.user->id, *fen, channel, req.now);
    if (!o) return apiInternal("recharge", o.error());
    return apiOk(orderJson(*o, fmt::format("http://{}/pay/{}", host, o->orderNo)), "下单成功");
  });
}

// GET /api/points/recharge/status?order_no=: whether the account's order is paid.
apiReply handleRechargeStatus(backendContext &ctx, const apiRequest &req) {
  const std::string orderNo = req.http.get_param_value("order_no");
  return inReadTxn(ctx, "recharge status", [&](sqlTxn &tx) {
    auto o = findRechargeOrder(tx, orderNo);
    if (!o) return apiInternal("recharge status", o.error());
    if (!*o || (*o)->userId != req.user->id) return apiFail(404, "订单不存在");
    return apiOk({{"order_no", (*o)->orderNo}, {"paid", (*o)->paid}, {"points", (*o)->points}});
  });
}

// GET /api/redeem/items
apiReply handleRedeemItems(backendContext &, const apiRequest &) {
  nlohmann::json list = nlohmann::json::array();
  for (const redeemItem &i : redeemItems())
    list.push_back({{"item_key", i.itemKey},
                    {"name", i.name},
                    {"cost_points", i.costPoints},
                    {"quota_per_unit", i.quotaPerUnit},
                    {"daily_limit", i.dailyLimit},
                    {"tool_key", i.toolKey}});
  return apiOk(std::move(list));
}

// POST /api/redeem {item_key, qty}: points for tool uses, within the day's limit.
apiReply handleRedeem(backendContext &ctx, const apiRequest &req) {
  const std::string key = textOf(req.body, "item_key");
  int64_t qty = 1;
  if (auto it = req.body.find("qty"); it != req.body.end()) {
    if (!it->is_number_integer()) return apiFail(400, "兑换数量无效");
    qty = it->get<int64_t>();
  }
  return inWriteTxn(ctx, "redeem", [&](sqlTxn &tx) {
    auto r = redeem(tx, req.user->id, key, qty, req.now);
    if (!r) return apiInternal("redeem", r.error());
    if (r->refused) {
      switch (*r->refused) {
        case redeemRefusal::unknownItem: return apiFail(404, "兑换项不存在");
        case redeemRefusal::badQuantity: return apiFail(400, "兑换数量无效");
        case redeemRefusal::dailyLimit: return apiFail(400, "今日兑换次数已达上限");
        case redeemRefusal::notEnoughPoints: return apiFail(400, "积分不足");
      }
    }
    return apiOk({{"quota_gained", r->quotaGained}, {"balance", r->balance}}, "兑换成功");
  });
}

// GET /api/referral/my
apiReply handleReferralMy(backendContext &ctx, const apiRequest &req) {
  return inReadTxn(ctx, "referral", [&](sqlTxn &tx) {
    auto r = referralOverview(tx, *req.user);
    if (!r) return apiInternal("referral", r.error());
    return apiOk(std::move(*r));
  });
}

// POST /api/referral/bind {invite_code}: binds an account that has no inviter yet.
apiReply handleReferralBind(backendContext &ctx, const apiRequest &req) {
  const std::string code = textOf(req.body, "invite_code");
  if (code.empty()) return apiFail(400, "请输入邀请码");
  return inWriteTxn(ctx, "bind", [&](sqlTxn &tx) {
    // The machine of the account's last login, so an inviter cannot bind a
    // second account of their own from the same computer.
    auto last = tx.query("SELECT machine_guid FROM login_records WHERE user_id = ? ORDER BY id DESC LIMIT 1",
                         {req.user->id});
    if (!last) return apiInternal("bind", last.error());
    auto r = bindInviter(tx, *req.user, code, last->empty() ? "" : last->front().text(0), req.now);
    if (!r) return apiInternal("bind", r.error());
    switch (*r) {
      case bindResult::bound: return apiOk({{"has_inviter", true}}, "绑定成功");
      case bindResult::alreadyBound: return apiFail(400, "已绑定过邀请人,不能重复绑定");
      case bindResult::unknownCode: return apiFail(400, "邀请码不存在,请核对");
      case bindResult::ownCode: return apiFail(400, "不能填写自己的邀请码");
      case bindResult::sameMachine: return apiFail(400, "邀请人与本账号使用同一设备,无法绑定");
    }
    return apiInternal("bind", "unknown result");
  });
}

// GET /api/feedback/tools
apiReply handleFeedbackTools(backendContext &ctx, const apiRequest &req) {
  return inReadTxn(ctx, "feedback", [&](sqlTxn &tx) {
    auto r = feedbackOverview(tx, req.user->id);
    if (!r) return apiInternal("feedback", r.error());
    return apiOk(std::move(*r));
  });
}

// POST /api/feedback/vote {tool_key, vote: 1 good | 2 needs improvement}
apiReply handleFeedbackVote(backendContext &ctx, const apiRequest &req) {
  const std::string key = textOf(req.body, "tool_key");
  auto it = req.body.find("vote");
  if (!toolName(key)) return apiFail(404, "工具不存在");
  if (it == req.body.end() || !it->is_number_integer() || (it->get<int64_t>() != 1 && it->get<int64_t>() != 2))
    return apiFail(400, "投票参数错误");
  const int vote = static_cast<int>(it->get<int64_t>());
  return inWriteTxn(ctx, "vote", [&](sqlTxn &tx) {
    if (auto r = castVote(tx, req.user->id, key, vote, req.now); !r) return apiInternal("vote", r.error());
    return apiOk({{"tool_key", key}, {"vote", vote}}, "投票成功");
  });
}

// POST /api/feedback/message {tool_key, qq, content}
apiReply handleFeedbackMessage(backendContext &ctx, const apiRequest &req) {
  const std::string key = textOf(req.body, "tool_key");
  const std::string qq = textOf(req.body, "qq");
  const std::string content = textOf(req.body, "content");
  if (!toolName(key)) return apiFail(404, "工具不存在");
  if (auto why = checkSuggestion(content, qq)) return apiFail(400, *why);
  return inWriteTxn(ctx, "suggestion", [&](sqlTxn &tx) {
    if (auto r = addSuggestion(tx, req.user->id, key, qq, content, req.now); !r)
      return apiInternal("suggestion", r.error());
    return apiOk(nullptr, "留言成功");
  });
}

// GET /api/feedback/admin/list: administrators only.
apiReply handleFeedbackAdminList(backendContext &ctx, const apiRequest &req) {
  if (!req.user->isAdmin) return apiFail(403, "无权访问");
  return inReadTxn(ctx, "suggestions", [&](sqlTxn &tx) {
    auto r = suggestionList(tx);
    if (!r) return apiInternal("suggestions", r.error());
    return apiOk(std::move(*r));
  });
}

// POST /api/client/heartbeat: counts online time; the newest notice rides along
// as the top-level member `push`.
apiReply handleHeartbeat(backendContext &ctx, const apiRequest &req) {
  return inWriteTxn(ctx, "heartbeat", [&](sqlTxn &tx) {
    auto total = heartbeat(tx, req.user->id, req.now);
    if (!total) return apiInternal("heartbeat", total.error());
    auto latest = latestNotice(tx);
    if (!latest) return apiInternal("heartbeat", latest.error());
    apiReply r = apiOk({{"online_seconds", *total}});
    if (!latest->is_null()) r.extra = {{"push", std::move(*latest)}};
    return r;
  });
}

// GET /api/push/latest
apiReply handlePushLatest(backendContext &ctx, const apiRequest &) {
  return inReadTxn(ctx, "push", [&](sqlTxn &tx) {
    auto r = latestNotice(tx);
    if (!r) return apiInternal("push", r.error());
    return apiOk(std::move(*r));
  });
}

// GET /api/push/list
apiReply handlePushList(backendContext &ctx, const apiRequest &) {
  return inReadTxn(ctx, "push list", [&](sqlTxn &tx) {
    auto r = noticeList(tx);
    if (!r) return apiInternal("push list", r.error());
    return apiOk(std::move(*r));
  });
}

}  // namespace devserver
