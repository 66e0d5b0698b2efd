#include "update/selfupdate.h"

#include "os/process_win.h"
#include "update/swapscript.h"

std::optional<std::string> startSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe) {
  // "powershell" through the search path, hidden; the script goes Base64-encoded,
  // so no path in it needs quoting on the command line.
  return startHiddenDetached("powershell", {"-NoProfile", "-WindowStyle", "Hidden", "-EncodedCommand",
                                            encodedCommand(powershellSwapScript(staging, exe))});
}
