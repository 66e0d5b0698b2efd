#!/usr/bin/env bash
# Runs `npm ci` only when node_modules was not installed from the lock file
# as it stands: a fresh install rewrites every package, which makes the build
# bundle and embed the page again and relink the executables.
set -euo pipefail
cd "$(dirname "$0")/.."
stamp=node_modules/.ostrakit-lock
if [[ -f $stamp ]] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
