#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/webpaint_linux.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for /dev/dri and /sys/class/drm: `nodes` are created as files,
// each with its driver link when one is named.
struct fakeDrm {
  fs::path root;
  explicit fakeDrm(const std::string& name) : root(fs::temp_directory_path() / ("ostrakit-drm-" + name)) {
    fs::remove_all(root);
    fs::create_directories(root / "dri");
    fs::create_directories(root / "class");
  }
  ~fakeDrm() { fs::remove_all(root); }
  void node(const std::string& n, const std::string& driver = "") {
    std::ofstream(root / "dri" / n).put('\0');
    if (driver.empty()) return;
    fs::create_directories(root / "class" / n / "device");
    fs::create_directories(root / "drivers" / driver);
    fs::create_directory_symlink(root / "drivers" / driver, root / "class" / n / "device" / "driver");
  }
  bool gpu() const { return hasGpuRenderNode(root / "dri", root / "class"); }
};

}  // namespace

// A render node with a device behind it is a GPU; a display-only card node,
// the memory-only vgem node or no folder at all is none.
TEST(WebPainting, ARenderNodeWithADeviceIsAGpu) {
  {
    fakeDrm d("gpu");
    d.node("card0", "i915");
    d.node("renderD128", "i915");
    EXPECT_TRUE(d.gpu());
  }
  {
    fakeDrm d("nodriverlink");
    d.node("renderD128");
    EXPECT_TRUE(d.gpu());
  }
  {
    fakeDrm d("cardonly");
    d.node("card0", "simpledrm");
    EXPECT_FALSE(d.gpu());
  }
  {
    fakeDrm d("vgem");
    d.node("renderD128", "vgem");
    EXPECT_FALSE(d.gpu());
    d.node("renderD129", "amdgpu");
    EXPECT_TRUE(d.gpu());
  }
  EXPECT_FALSE(hasGpuRenderNode(fs::temp_directory_path() / "ostrakit-drm-none" / "dri", "/nonexistent"));
}

// Software GL asked for: processor painting; a value the user set is kept.
TEST(WebPainting, SoftwareGlPaintsOnTheProcessorUnlessTheUserChose) {
  const char* had = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  const std::string hadValue = had ? had : "";
  const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  const std::string softValue = soft ? soft : "";

  unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  setenv("LIBGL_ALWAYS_SOFTWARE", "true", 1);
  chooseWebPainting();
  ASSERT_NE(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  EXPECT_TRUE(webPaintsInSoftware());  // the window then draws without compositing

  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", 1);
  chooseWebPainting();
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
  EXPECT_TRUE(webPaintsInSoftware());

  if (had) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", hadValue.c_str(), 1);
  else unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  if (soft) setenv("LIBGL_ALWAYS_SOFTWARE", softValue.c_str(), 1);
  else unsetenv("LIBGL_ALWAYS_SOFTWARE");
}
