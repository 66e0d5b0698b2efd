#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix (the build's
# cross-compiling emulator):
#
#   wine-run.sh --prefix DIR PROGRAM.exe [ARGS...]   run it; its exit code is ours
#   wine-run.sh --prefix DIR --setup                 only make the prefix and start the server
#   wine-run.sh --prefix DIR --stop                  end the prefix's Wine server
#
# The prefix is made once (64-bit, wineboot -i) with real Desktop and
# Documents folders instead of links into the Unix home. One Wine server stays
# up while programs run and for a while after, so each run starts in tens of
# milliseconds instead of seconds. A crashing program must fail: the debugger
# is disabled, otherwise Wine would end a crashed program with exit code 0.
# GUI tests need DISPLAY set before the server starts.
set -euo pipefail

prefix=${OSTRAKIT_WINEPREFIX:-}
if [[ ${1:-} == --prefix ]]; then
  prefix=$2
  shift 2
fi
if [[ -z $prefix ]]; then
  echo "wine-run.sh: no prefix (--prefix DIR or OSTRAKIT_WINEPREFIX)" >&2
  exit 2
fi
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
linger=${OSTRAKIT_WINESERVER_LINGER:-60}

if [[ ${1:-} == --stop ]]; then
  [[ -d $prefix ]] && "$wineserver" -k 2>/dev/null || true
  exit 0
fi

setup() {
  [[ -f $prefix/.ready ]] && return
  exec 8>"$prefix.lock"
  flock 8
  if [[ ! -f $prefix/.ready ]]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    "$wine" wineboot -i >/dev/null 2>&1
    "$wineserver" -w
    for home in "$prefix"/drive_c/users/*/; do
      for d in Desktop Documents Downloads Music Pictures Videos Templates; do
        if [[ -L $home$d ]]; then
          rm -f "$home$d"
          mkdir -p "$home$d"
        fi
      done
    done
    touch "$prefix/.ready"
  fi
  flock -u 8
  exec 8>&-
}

setup
# Persistent server (a second start for the same prefix exits with 2). When
# this call started it, the prefix's system processes (services, desktop)
# start now, detached from our output: started by the program below they
# would inherit its standard streams and hold the caller's pipes open.
if "$wineserver" -p"$linger" </dev/null >/dev/null 2>&1; then
  "$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
  # The desktop process too: Wine starts it with the first window, from the
  # process that makes it (a tool a test started, say), whose streams it keeps.
  if [[ -n ${DISPLAY:-} ]]; then
    setsid "$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  fi
fi

if [[ ${1:-} == --setup ]]; then
  exit 0
fi
if [[ $# -eq 0 ]]; then
  echo "wine-run.sh: no program" >&2
  exit 2
fi
exec "$wine" "$@"
