#!/usr/bin/env bash
# Installs what is missing, builds the dev preset, starts the development
# servers on their loopback ports and opens Ostrakit's window against them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps-linux.sh
npm ci --no-audit --no-fund --loglevel=error
cmake --preset dev >/dev/null
cmake --build build/dev

data="build/dev/devserver-data"
mkdir -p "$data"
build/dev/devserver/ostrakit-devserver --backend 18300 --config 18080 --download 18088 --site 18090 --data "$data" &
devserver=$!
trap 'kill $devserver 2>/dev/null || true' EXIT
for _ in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:18080/Verification/gm.txt && break; sleep 0.1; done
# Without its servers the window would only show the start gate's network failure.
if ! kill -0 "$devserver" 2>/dev/null; then
  echo "run-dev: the development servers did not start (see the line above); is another copy running?" >&2
  exit 1
fi

source scripts/xdisplay.sh
start_x_display
if [[ -n "${STARTED_X:-}" ]]; then
  cat <<MSG
No display was found, so Ostrakit runs on a virtual one ($DISPLAY, Xvfb with openbox).
To see the window:
  a screenshot:  DISPLAY=$DISPLAY import -window root ostrakit.png
  live, over VNC: apt-get install x11vnc && x11vnc -display $DISPLAY -localhost -forever, then a VNC viewer on localhost:5900
MSG
fi
echo "Development servers: backend :18300, configuration :18080, downloads :18088, sites :18090 (accounts: devserver/README.md)"
build/dev/bin/ostrakit
