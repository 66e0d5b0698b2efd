// Login, the current account and its preferences.
#include <string>

#include "api_handlers.h"
#include "timeutil.h"

namespace devserver {

namespace {

constexpr const char *kMsgNeedCredentials = "请输入账号和密码";
constexpr const char *kMsgWrongCredentials = "账号或密码错误";
constexpr const char *kMsgLoginOk = "登录成功";
constexpr const char *kMsgLoginBound = "登录成功,已绑定邀请人";
constexpr const char *kMsgLoginBadCode = "登录成功,邀请码无效,未绑定邀请人";
constexpr const char *kMsgLoginOwnCode = "登录成功,不能填写自己的邀请码";
constexpr const char *kMsgLoginSameMachine = "登录成功,邀请人与本账号使用同一设备,未绑定邀请人";
constexpr const char *kMsgBadPrefs = "请求参数错误";
constexpr const char *kMsgSaved = "已保存";

// A client detail sent as text or number, kept as text of bounded length.
std::string detailText(const nlohmann::json &body, const char *key) {
  auto it = body.find(key);
  if (it == body.end()) return {};
  if (it->is_string()) return clipUtf8(it->get_ref<const std::string &>(), 128);
  if (it->is_number()) return it->dump();
  return {};
}

std::string stringMember(const nlohmann::json &body, const char *key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// POST /api/auth/login {username, password, [invite_code], [client_version,
// client_name], [machine_guid]}. A wrong name or password answers 401 with the
// same text either way; the invite code binds only an account's first login.
apiReply handleLogin(backendContext &ctx, const apiRequest &req) {
  std::string username = stringMember(req.body, "username");
  std::string password = stringMember(req.body, "password");
  if (username.empty() || password.empty()) return apiFail(400, kMsgNeedCredentials);

  std::string hash;
  {
    auto tx = ctx.store.begin(false);
    if (!tx) return apiInternal("login", tx.error());
    auto h = passwordHashOf(tx, username);
    if (!h) return apiInternal("login", h.error());
    if (*h) hash = **h;
  }
  // argon2id takes tens of milliseconds: verify without holding the store.
  if (!verifyPassword(hash, password)) return apiFail(401, kMsgWrongCredentials);

  loginDetails details{detailText(req.body, "client_version"), detailText(req.body, "client_name"),
                       detailText(req.body, "machine_guid"), req.http.remote_addr};
  std::string inviteCode = clipUtf8(stringMember(req.body, "invite_code"), 32);

  auto tx = ctx.store.begin(true);
  if (!tx) return apiInternal("login", tx.error());
  auto user = findUserByName(tx, username);
  if (!user) return apiInternal("login", user.error());
  if (!*user) return apiFail(401, kMsgWrongCredentials);  // removed meanwhile

  std::string msg = kMsgLoginOk;
  if (!inviteCode.empty()) {
    auto logins = loginCount(tx, (*user)->id);
    if (!logins) return apiInternal("login", logins.error());
    if (*logins == 0) {
      auto bound = bindInviter(tx, **user, inviteCode, details.machineGuid, req.now);
      if (!bound) return apiInternal("login", bound.error());
      switch (*bound) {
        case bindResult::bound: msg = kMsgLoginBound; break;
        case bindResult::unknownCode: msg = kMsgLoginBadCode; break;
        case bindResult::ownCode: msg = kMsgLoginOwnCode; break;
        case bindResult::sameMachine: msg = kMsgLoginSameMachine; break;
        case bindResult::alreadyBound: break;
      }
    }
  }
  if (auto r = recordLogin(tx, (*user)->id, details, req.now); !r) return apiInternal("login", r.error());
  auto token = issueToken(tx, (*user)->id, req.now);
  if (!token) return apiInternal("login", token.error());
  auto fresh = findUserById(tx, (*user)->id);  // the binding may have changed it
  if (!fresh || !*fresh) return apiInternal("login", fresh ? "user vanished" : fresh.error());
  if (auto c = tx.commit(); !c) return apiInternal("login", c.error());

  nlohmann::json data = userJson(**fresh);
  data["token"] = *token;
  return apiOk(std::move(data), msg);
}

// GET /api/me: the signed-in account's current members.
apiReply handleMe(backendContext &, const apiRequest &req) { return apiOk(userJson(*req.user)); }

// POST /api/user/prefs {invite_prompt_off: 1}: account-level flags that the
// login reply and /api/me return.
apiReply handleUserPrefs(backendContext &ctx, const apiRequest &req) {
  auto it = req.body.find("invite_prompt_off");
  if (it == req.body.end()) return apiFail(400, kMsgBadPrefs);
  bool on;
  if (it->is_boolean())
    on = it->get<bool>();
  else if (it->is_number_integer() && (it->get<int64_t>() == 0 || it->get<int64_t>() == 1))
    on = it->get<int64_t>() == 1;
  else
    return apiFail(400, kMsgBadPrefs);

  auto tx = ctx.store.begin(true);
  if (!tx) return apiInternal("prefs", tx.error());
  if (auto r = setPref(tx, req.user->id, "invite_prompt_off", on); !r) return apiInternal("prefs", r.error());
  if (auto c = tx.commit(); !c) return apiInternal("prefs", c.error());
  return apiOk({{"invite_prompt_off", on}}, kMsgSaved);
}

}  // namespace devserver
