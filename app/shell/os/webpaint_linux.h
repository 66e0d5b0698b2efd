// How the web engine paints, chosen before it starts (Linux).
#pragma once

#include <filesystem>

// True when `dri` (normally /dev/dri) holds a render node (renderD*) this
// process may open for reading and writing with a graphics device behind it:
// a node whose driver, named by the link `drmClass`/<node>/device/driver, is
// vgem (memory only, no device) does not count.
bool hasGpuRenderNode(const std::filesystem::path& dri, const std::filesystem::path& drmClass);

// Without a graphics device the engine's GPU painting runs on Mesa's software
// rasteriser, which compiles code on the processor for every new kind of
// drawing (the first view with cards waited about a second for it) and keeps
// its textures in ordinary memory (80 MB more for a long tool hall); the
// engine's own painting on the processor is quicker and smaller there. So on
// such a machine, or when software GL is asked for (LIBGL_ALWAYS_SOFTWARE),
// WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 is set for the engine's processes; a
// value the user set stays. Call before any other thread starts.
void chooseWebPainting();

// Whether chooseWebPainting found the engine painting in software (no
// graphics device, or software GL asked for); false before it has run.
bool webPaintsInSoftware();
