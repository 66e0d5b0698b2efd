# Sourced by the run and test scripts: when no X display is there, starts
# Xvfb with openbox on a free display number and exports DISPLAY. The display
# ends with the calling shell.

# Runs a command when the calling shell exits, after every command added
# before it. The scripts add theirs through this, so one trap never replaces
# another (a plain `trap … EXIT` would drop the display's, or the display's
# would drop the script's). Ctrl+C, a hang-up and SIGTERM end the shell
# through its exit, so they run the hooks too.
EXIT_HOOKS=("${EXIT_HOOKS[@]}")
run_exit_hooks() {
  local status=$? i
  for ((i = ${#EXIT_HOOKS[@]} - 1; i >= 0; i--)); do eval "${EXIT_HOOKS[i]}" || true; done
  EXIT_HOOKS=()
  exit "$status"
}
on_exit() {
  EXIT_HOOKS+=("$1")
  trap run_exit_hooks EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}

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
  on_exit 'kill ${OPENBOX_PID:-} ${XVFB_PID:-} 2>/dev/null || true'
  STARTED_X=1
}
