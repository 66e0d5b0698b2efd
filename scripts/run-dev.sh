#!/usr/bin/env bash
# Installs what is missing, builds the dev preset, starts the development
# servers on their loopback ports and opens Ostrakit's window against them.
# Closing the window (or Ctrl+C) ends the servers and the virtual display it
# started; a second run with nothing changed rebuilds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xdisplay.sh

scripts/deps-linux.sh
scripts/npm-ci-once.sh
cmake --preset dev >/dev/null
cmake --build build/dev

data="build/dev/devserver-data"
mkdir -p "$data"
build/dev/devserver/ostrakit-devserver --backend 18300 --config 18080 --download 18088 --site 18090 --data "$data" &
devserver=$!
# Wait for the servers to end, so the ports are free for the next run.
on_exit 'kill $devserver 2>/dev/null && wait $devserver 2>/dev/null'
for _ in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:18080/Verification/gm.txt && break; sleep 0.1; done
# Without its servers the window would only show the start gate's network failure.
if ! kill -0 "$devserver" 2>/dev/null; then
  echo "run-dev: the development servers did not start (see the line above); is another copy running?" >&2
  exit 1
fi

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
