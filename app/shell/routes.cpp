#include "routes.h"

#include <httplib.h>

#include "browser.h"
#include "credstore.h"
#include "debuglog.h"
#include "dlconf.h"
#include "frameless.h"
#include "platform/system.h"
#include "reply.h"
#include "settings.h"
#include "toolpath.h"

void handlePing(const httplib::Request&, httplib::Response& res) { writeJSON(res, {{"ok", true}}); }

void handleVersion(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, {{"name", settings::productName}, {"version", settings::buildVersionText}});
}

void handleDevGuid(const httplib::Request&, httplib::Response& res) { writeJSON(res, {{"guid", machineGuid()}}); }

// Exact paths, in this order; any other path is the page's files. No route
// checks the method: each reads only the query or body it needs.
std::vector<route> buildRouteTable() {
  return {
      {"/app/ping", handlePing},
      {"/app/version", handleVersion},
      {"/app/dev/guid", handleDevGuid},
      {"/app/win/min", handleWinMin},
      {"/app/win/max", handleWinMax},
      {"/app/win/close", handleWinClose},
      {"/app/win/drag", handleWinDrag},
      {"/app/win/resize", handleWinResize},
      {"/app/cred/load", handleCredLoad},
      {"/app/cred/save", handleCredSave},
      {"/app/tool/check", handleToolCheck},
      {"/app/dlconf", handleDlConf},
      {"/app/openurl", handleOpenURL},
      {"/app/jserr", handleJsErr},
  };
}
