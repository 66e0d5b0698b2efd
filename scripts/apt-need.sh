#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet
# (waiting for the package lock if another installation holds it).
#   apt-need.sh PACKAGE...
set -euo pipefail
missing=()
for p in "$@"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *'ok installed' ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get -o DPkg::Lock::Timeout=900 install -y "${missing[@]}"
fi
