#!/usr/bin/env bash
# The Debian package as a user gets it:
#   its files pass lintian (no error, no warning), desktop-file-validate and
#   appstreamcli; apt-get installs it with what it needs; the installed
#   /usr/bin/ostrakit, started on Xvfb against the development servers,
#   shows the page, signs a seeded account in (typed and clicked like a
#   user: the package has no test hooks), downloads a tool into the per-user
#   folder and starts it, and writes nothing beside the program; apt-get
#   purge leaves nothing of it under /usr or /etc.
# The package's addresses are the development servers' fixed ports, so the
# run with the window happens in a network namespace of its own: there the
# servers take those ports without meeting a running scripts/run-dev.sh or
# another test.
#
#   linux-package.sh DEB DEVSERVER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# In the namespace: the servers, the display, the program and the clicks.
installed_run() {
  local devserver=$1
  ip link set lo up
  work=$(mktemp -d /tmp/ostrakit-package.XXXXXX)
  local home="$work/home" data="$work/home/.local/share"
  # Global, not local: the exit hooks run after this function has returned.
  pids=()
  mkdir -p "$home"
  unset DISPLAY
  source "$root/scripts/xdisplay.sh"
  on_exit 'rm -rf "$work"'
  on_exit 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait "${pids[@]}" 2>/dev/null || true'
  start_x_display

  "$devserver" --backend 18300 --config 18080 --download 18088 --site 18090 \
    --data "$work/devserver-data" --tool-platform linux >"$work/devserver.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:18080/Verification/gm.txt && break; sleep 0.1; done
  curl -sf -o /dev/null http://127.0.0.1:18080/Verification/gm.txt || { fail "the development servers did not start"; return; }

  # poll SECONDS COMMAND...: until the command succeeds, at most that long;
  # wait_for WHAT SECONDS COMMAND...: the same, a failure when it does not.
  poll() {
    local end=$((SECONDS + $1))
    shift
    until "$@" 2>/dev/null; do
      ((SECONDS < end)) || return 1
      sleep 0.2
    done
  }
  wait_for() {
    local what=$1
    shift
    poll "$@" || { fail "timed out waiting for $what"; return 1; }
  }
  cd "$home"
  env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" LANG=C.UTF-8 NO_AT_BRIDGE=1 \
    XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    /usr/bin/ostrakit >"$work/shell.log" 2>&1 &
  pids+=("$!")
  local win='' X Y
  find_window() { win=$(xdotool search --onlyvisible --name '^Ostrakit$' | head -1); [[ -n $win ]]; }
  wait_for "the window" 30 find_window || return
  # A spot in the window (its place read now: the window manager moves it
  # after it shows); the pointer rests there first, as a user's hand would.
  click() {
    eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^[XY]=')"
    xdotool mousemove $((X + $1)) $((Y + $2))
    sleep 0.5
    xdotool click 1
  }
  local home_dir="$data/ostrakit"
  wait_for "the start-up line in the per-user folder" 30 grep -q '启动: 数据目录=' "$home_dir/box_debug.log" || return
  grep -q "启动: 数据目录=$home_dir (程序由软件包管理,数据改存用户目录)" "$home_dir/box_debug.log" ||
    fail "data-folder line: $(grep '数据目录' "$home_dir/box_debug.log")"
  # The page is up when its first request, the remembered-credential check,
  # has reached the shell (and found nothing); the account field then has
  # the focus.
  wait_for "the page's first request" 30 grep -q '凭证: ' "$home_dir/update_debug.log" || return
  sleep 1
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  xdotool type --delay 30 gm_demo
  xdotool key Tab
  xdotool type --delay 30 demo12345
  xdotool key Return
  # "Remember me" is on: a successful sign-in stores the sealed credentials.
  wait_for "the sign-in" 30 test -s "$home/.config/Ostrakit/cred.json" || { import -window root "$root/build/release-test/signin.png"; return; }
  # A new account is asked for a friend's invitation code first; Escape
  # answers the dialog's cancel. Then the first card's button downloads.
  sleep 2
  xdotool key Escape
  sleep 1
  local tool="$home_dir/tools/map_editor/MapMake.exe"
  click 497 322
  # Once more if the first press met the dialog still coming up, or only
  # woke the window.
  if ! poll 10 test -d "$home_dir/tools/map_editor"; then
    xdotool key Escape
    sleep 1
    click 497 322
  fi
  wait_for "the tool in the per-user folder" 60 test -x "$tool" || { import -window root "$root/build/release-test/download.png"; cp "$home_dir/box_debug.log" "$work/shell.log" "$root/build/release-test/" 2>/dev/null; return; }
  sleep 1
  click 497 322
  wait_for "the tool's start" 30 test -s "$tool.runs" || { import -window root "$root/build/release-test/launch.png"; return; }
  local beside
  beside=$(find /usr/bin /usr/share/ostrakit -newer "$work/devserver.log" 2>/dev/null | tr '\n' ' ')
  [[ -z $beside ]] || fail "written beside the installed program: $beside"
  for p in $(pgrep -f "$tool" || true); do kill "$p"; done
}

if [[ ${1:-} == --installed-run ]]; then
  installed_run "$2"
  exit $((failures > 0))
fi

deb=$(realpath "$1") devserver=$(realpath "$2")
before=$(find /usr /etc -iname '*ostrakit*' 2>/dev/null | sort)
export LC_ALL=C.UTF-8

# The package's files, checked the way Debian checks them.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
if grep -Eq '^[EW]: ' <<<"$lintian_out"; then
  fail "lintian: $lintian_out"
fi
# libcurl and libzip are opened at run time, not linked: the package must
# still pull them in.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libcurl3-gnutls libzip4; do
  grep -Eq "(^|, )$lib( |,|\$)" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
x=$(mktemp -d)
dpkg-deb -x "$deb" "$x"
desktop-file-validate "$x"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$x"/usr/share/metainfo/*.metainfo.xml >/dev/null || fail "appstreamcli validate"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' >"$x.files"
rm -rf "$x"

apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "$deb" >/dev/null ||
  { fail "apt-get install"; exit 1; }
[[ -x /usr/bin/ostrakit && -f /usr/share/ostrakit/package-managed ]] || fail "the package installed no program"

OSTRAKIT_IN_NETNS=1 unshare -n -- "$0" --installed-run "$devserver" || failures=$((failures + 1))

apt-get -o DPkg::Lock::Timeout=900 purge -y ostrakit >/dev/null || fail "apt-get purge"
while read -r f; do
  [[ ! -e $f ]] || fail "left after the purge: $f"
done <"$x.files"
left=$(comm -13 <(echo "$before") <(find /usr /etc -iname '*ostrakit*' 2>/dev/null | sort) | tr '\n' ' ')
[[ -z ${left// /} ]] || fail "left under /usr or /etc after the purge: $left"
rm -f "$x.files"

if ((failures)); then
  echo "linux-package: $failures failure(s)" >&2
  exit 1
fi
echo "linux-package: ok ($(stat -c %s "$deb") bytes)"
