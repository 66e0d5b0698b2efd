#!/usr/bin/env bash
# Runs the benchmarks against their peers and prints ratios. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null && cmake --build build/dev
source scripts/xdisplay.sh
start_x_display
node bench/startup.mjs "${1:-15}"
