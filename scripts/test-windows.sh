#!/usr/bin/env bash
# Builds the Windows side and runs its tests under Wine:
#   1. the dependency prefix (scripts/win-deps.sh, cached outside the clone),
#   2. the Linux build's shell (the end-to-end test compares the two builds' answers),
#   3. the windows preset: configure, build, ctest.
# Without a DISPLAY it starts its own Xvfb with a window manager (Wine's
# message boxes need a display before the Wine server starts).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${OSTRAKIT_JOBS:-$(nproc)}

# Debian packages the Windows tests need beyond the ones win-deps.sh installs.
needed=(wine wine64 xvfb openbox curl)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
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

started=()
cleanup() {
  scripts/wine-run.sh --prefix build/windows/wine --stop || true
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
if [[ -z ${DISPLAY:-} ]]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  started+=($!)
  read -r display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
  openbox >/dev/null 2>&1 &
  started+=($!)
  echo "started Xvfb on $DISPLAY"
fi

# A fresh Wine server, so it runs on this display.
scripts/wine-run.sh --prefix build/windows/wine --stop
ctest --test-dir build/windows --output-on-failure
