/*
 * Looks for a usable GPU render node and, when there is none or software GL was asked for, tells
 * the engine through its environment variable. The choice stays in one flag that can be read
 * later.
 */
#include "os/webpaint_linux.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

bool hasGpuRenderNode(const fs::path& dri, const fs::path& drmClass) {
  std::error_code ec;
  // A missing folder sets ec, so the loop is skipped and the answer is no.
  for (fs::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    if (::access(it->path().c_str(), R_OK | W_OK) != 0) continue;
    std::error_code linkEc;
    const fs::path driver = fs::read_symlink(drmClass / name / "device" / "driver", linkEc);
    // A node whose driver link cannot be read still counts.
    if (!linkEc && driver.filename() == "vgem") continue;
    return true;
  }
  return false;
}

namespace {
bool paintsInSoftware = false;
}  // namespace

void chooseWebPainting() {
  // Mesa reads the variable as a yes/no word: anything but these means yes.
  const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // Set and not empty means yes, until one of the words below, in upper or lower case, says no.
  bool software = soft && *soft;
  for (const char* no : {"0", "false", "no", "n"})
    if (software && ::strcasecmp(soft, no) == 0) software = false;
  if (!software) software = !hasGpuRenderNode("/dev/dri", "/sys/class/drm");
  paintsInSoftware = software;
  if (software) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

bool webPaintsInSoftware() { return paintsInSoftware; }
