#!/usr/bin/env bash
# Builds the Windows side and runs its tests under Wine:
#   1. the dependency prefix (scripts/win-deps.sh, cached outside the clone),
#   2. the Linux build's shell (the end-to-end test compares the two builds' answers),
#   3. the windows preset: configure, build, ctest;
#   4. the windows-release preset (the executable that ships): build, check
#      that it imports only system DLLs and holds no test hook and no
#      development address, and report its size.
# Without a DISPLAY it starts its own Xvfb with openbox (Wine's message boxes
# need a display before the Wine server starts).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${OSTRAKIT_JOBS:-$(nproc)}

# Debian packages the Windows tests need beyond the ones win-deps.sh installs.
scripts/apt-need.sh wine wine64 xvfb xauth x11-utils openbox curl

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
on_exit 'scripts/wine-run.sh --prefix build/windows/wine --stop || true'

# A fresh Wine server, so it runs on this display.
scripts/wine-run.sh --prefix build/windows/wine --stop
status=0
ctest --test-dir build/windows --output-on-failure --timeout 600 || status=1

cmake --preset windows-release >/dev/null
cmake --build build/windows-release -j "$jobs"
release=build/windows-release/bin/Ostrakit.exe
system_dlls='^(advapi32|bcrypt|crypt32|gdi32|kernel32|msvcrt|normaliz|ole32|oleaut32|shell32|user32|version|ws2_32)\.dll$'
while read -r dll; do
  if ! grep -Eqi "$system_dlls" <<<"$dll"; then
    echo "FAIL: $release imports $dll, which is not a system DLL" >&2
    status=1
  fi
done < <(x86_64-w64-mingw32-objdump -p "$release" | sed -n 's/^[[:space:]]*DLL Name: //p')
if strings -a "$release" | grep -q 'OSTRAKIT_TEST_'; then
  echo "FAIL: $release still reads test hooks" >&2
  status=1
fi
if strings -a "$release" | grep -q '127\.0\.0\.1:18'; then
  echo "FAIL: $release carries a development server's address" >&2
  status=1
fi
size=$(stat -c %s "$release")
echo "windows-release: $release is $size bytes ($(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1048576 }') MiB)"
exit $status
