#include "service/routes.h"

#include "base/httprecord.h"
#include "base/reply.h"
#include "local/credstore.h"
#include "local/openurl.h"
#include "local/poster.h"
#include "logs/debuglog.h"
#include "os/system.h"
#include "settings.h"
#include "tools/downloadroutes.h"
#include "tools/launch.h"
#include "tools/toolfiles.h"
#include "tools/policyrelay.h"
#include "tools/toolcheck.h"
#include "window/frameless.h"

void handlePing(const httpRequest&, httpResponse& res) { writeJSON(res, {{"ok", true}}); }

void handleVersion(const httpRequest&, httpResponse& res) {
  writeJSON(res, {{"name", settings::productName}, {"version", settings::buildVersionText}});
}

void handleDevGuid(const httpRequest&, httpResponse& res) { writeJSON(res, {{"guid", machineGuid()}}); }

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
      {"/app/tool/launch", handleToolLaunch},
      {"/app/dlconf", handleDlConf},
      {"/app/tool/download", handleToolDownload},
      {"/app/tool/dlprogress", handleToolDlProgress},
      {"/app/tool/dlcancel", handleToolDlCancel},
      {"/app/tool/verify", handleToolVerify},
      {"/app/tool/uninstall", handleToolUninstall},
      {"/app/tool/reveal", handleToolReveal},
      {"/app/openurl", handleOpenURL},
      {"/app/poster", handlePosterSave},
      {"/app/jserr", handleJsErr},
  };
}
