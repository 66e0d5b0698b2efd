# Sourced by the run and test scripts: when no X display is there, starts
# Xvfb with openbox on a free display number and exports DISPLAY. The display
# ends with the calling shell.
start_x_display() {
  if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  openbox >/dev/null 2>&1 &
  OPENBOX_PID=$!
  # Wait until the window manager has taken the screen.
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
  trap 'kill ${OPENBOX_PID:-} ${XVFB_PID:-} 2>/dev/null || true' EXIT
  STARTED_X=1
}
