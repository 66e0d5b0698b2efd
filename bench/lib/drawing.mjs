// The shell's rule for its drawing on Linux (os/webpaint_linux.cpp): without a
// DRM render node this user may open with a device behind it (vgem is memory
// only), or with software GL asked for, WebKit would composite every frame in
// software, so the shell paints the page without compositing. Benches that
// show the page as the shell shows it run the bare program the same way
// (OSTRAKIT_BENCH_NO_COMPOSITING=1).
import fs from 'node:fs';
import path from 'node:path';

export function shellDrawsWithoutCompositing() {
  const soft = process.env.LIBGL_ALWAYS_SOFTWARE;
  if (soft && !['0', 'false', 'no', 'n'].includes(soft.toLowerCase())) return true;
  let names;
  try { names = fs.readdirSync('/dev/dri'); } catch { return true; }
  return !names.some((n) => {
    if (!n.startsWith('renderD')) return false;
    try { fs.accessSync(`/dev/dri/${n}`, fs.constants.R_OK | fs.constants.W_OK); } catch { return false; }
    try { return path.basename(fs.readlinkSync(`/sys/class/drm/${n}/device/driver`)) !== 'vgem'; } catch { return true; }
  });
}
