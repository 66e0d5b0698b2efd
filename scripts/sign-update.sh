#!/bin/sh
# Signs a release build for the self-update: the trusted comment names the
# build's version ("Ostrakit 20261211"), which the shell compares before it
# accepts an update.
#   scripts/sign-update.sh SECRET_KEY BUILD_DIR
set -eu
[ $# -eq 2 ] || { echo "usage: $0 SECRET_KEY BUILD_DIR" >&2; exit 2; }
key=$1 build=$2
version=$(sed -n 's/^OSTRAKIT_VERSION:STRING=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no OSTRAKIT_VERSION in $build/CMakeCache.txt" >&2; exit 1; }
exe=$build/bin/Ostrakit.exe
[ -f "$exe" ] || exe=$build/bin/ostrakit
[ -f "$exe" ] || { echo "no built executable in $build/bin" >&2; exit 1; }
minisign -S -s "$key" -m "$exe" -t "Ostrakit $version"
echo "signed $exe as Ostrakit $version"
