#!/usr/bin/env bash
# Builds the Windows side and runs its tests under Wine:
#   1. the dependency prefix (scripts/win-deps.sh, cached outside the clone),
#   2. the Linux build's shell (the end-to-end test compares the two builds' answers),
#   3. the windows preset: configure, build, ctest.
# Without a DISPLAY it starts its own Xvfb with openbox (Wine's message boxes
# need a display before the Wine server starts).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${OSTRAKIT_JOBS:-$(nproc)}

# Debian packages the Windows tests need beyond the ones win-deps.sh installs.
needed=(wine wine64 xvfb xauth x11-utils openbox curl)
missing=()
for p in "${needed[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *'ok installed' ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get install -y "${missing[@]}"
fi

OSTRAKIT_WIN_DEPS=$(scripts/win-deps.sh)
export OSTRAKIT_WIN_DEPS
echo "dependency prefix: $OSTRAKIT_WIN_DEPS"

[[ -f build/dev/CMakeCache.txt ]] || cmake --preset dev
cmake --build build/dev --target ostrakit -j "$jobs"

cmake --preset windows -DOSTRAKIT_LINUX_SHELL="$root/build/dev/bin/ostrakit"
cmake --build build/windows -j "$jobs"

# Without a display: Xvfb with a window manager (without one, Wine waits
# 2 s for every window it closes).
source scripts/xdisplay.sh
start_x_display
trap 'scripts/wine-run.sh --prefix build/windows/wine --stop || true
      kill ${OPENBOX_PID:-} ${XVFB_PID:-} 2>/dev/null || true' EXIT

# A fresh Wine server, so it runs on this display.
scripts/wine-run.sh --prefix build/windows/wine --stop
ctest --test-dir build/windows --output-on-failure
