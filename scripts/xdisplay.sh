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
  # The server picks a free display number itself and writes it once it
  # listens: two scripts started at the same moment never get the same one.
  local numfile n=""
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    n=$(tr -dc 0-9 <"$numfile")
    [[ -n $n ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
  if [[ -z $n ]]; then
    echo "xdisplay: Xvfb named no display within 10 s" >&2
    kill "$XVFB_PID" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  openbox >/dev/null 2>&1 &
  OPENBOX_PID=$!
  # Wait until the window manager has taken the screen.
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
  on_exit 'kill ${OPENBOX_PID:-} ${XVFB_PID:-} 2>/dev/null || true'
  STARTED_X=1
}
