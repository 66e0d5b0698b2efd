#!/usr/bin/env bash
# Installs what is missing, builds both platforms and runs every test:
# the C++ unit tests, the Windows tests under Wine, and the integration,
# development-server and page tests against the real binaries.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps-linux.sh
npm ci --no-audit --no-fund --loglevel=error

cmake --preset dev -DOSTRAKIT_BUILD_TESTS=ON >/dev/null
cmake --build build/dev

source scripts/xdisplay.sh
start_x_display

status=0
ctest --test-dir build/dev --output-on-failure -j "$(nproc)" || status=1

if [[ -x scripts/test-windows.sh ]]; then
  scripts/test-windows.sh || status=1
fi

node_tests=(tests/e2e/*.test.mjs)
[[ -d tests/devserver ]] && node_tests+=(tests/devserver/*.test.mjs)
# The window tests share one X display, so test files run one at a time.
node --test --test-concurrency=1 "${node_tests[@]}" || status=1
# The page tests once more, against the real shell instead of its stand-in.
node scripts/page-tests-on-shell.mjs || status=1
exit $status
