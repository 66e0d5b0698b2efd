#!/usr/bin/env bash
# Installs what is missing, builds both platforms and runs every test:
# the C++ unit tests, the Windows tests under Wine, and the integration,
# development-server and page tests against the real binaries.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's end and the time since the start, for the CI budget.
stage() { printf 'test-all: %s done at %d:%02d\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

scripts/deps-linux.sh
npm ci --no-audit --no-fund --loglevel=error

cmake --preset dev -DOSTRAKIT_BUILD_TESTS=ON >/dev/null
jobs=${OSTRAKIT_JOBS:-$(nproc)}
cmake --build build/dev -j "$jobs"

source scripts/xdisplay.sh
start_x_display

status=0
# Every ctest test has a TIMEOUT of its own; --timeout covers any added without.
ctest --test-dir build/dev --output-on-failure --timeout 600 -j "$jobs" || status=1
stage "Linux build and ctest"

# The unit tests again with AddressSanitizer+UBSan and with ThreadSanitizer
# (the local service's load test among them), the saves killed at random
# points, and every fuzz target for a short while from its seeds and
# regressions. The long forms are in the README.
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
cmake --preset tsan >/dev/null
# These run outside ctest, so each has its own bound: a hang fails, not CI's limit.
# The asan unit tests spend their time waiting on their servers and child
# processes, so they run while the tsan build compiles; their output follows.
timeout --kill-after=30 1200 build/asan/tests/ostrakit-unit-tests --gtest_brief=1 >build/asan/unit-tests.log 2>&1 &
asan_unit=$!
cmake --build build/tsan -j "$jobs" --target ostrakit-unit-tests
wait "$asan_unit" || status=1
cat build/asan/unit-tests.log
timeout --kill-after=30 1200 build/tsan/tests/ostrakit-unit-tests --gtest_brief=1 || status=1
timeout --kill-after=30 600 build/asan/tests/ostrakit-crash-test --kills 100 || status=1
fuzz/run.sh --seconds "${OSTRAKIT_FUZZ_SECONDS:-15}" --jobs "$jobs" || status=1
stage "sanitizers, crash test and fuzzing"

if [[ -x scripts/test-windows.sh ]]; then
  scripts/test-windows.sh || status=1
  stage "Windows builds and tests under Wine"
  # The release artifacts from those builds: the package installed and
  # purged, the installer and the portable copy under Wine.
  scripts/test-release.sh || status=1
  stage "release artifacts: package, installer, signatures"
fi

# The shells of the tests below keep their folders here, for the scan for
# secrets at the end.
export OSTRAKIT_KEEP_SANDBOXES="$PWD/build/test-sandboxes"
rm -rf "$OSTRAKIT_KEEP_SANDBOXES"

# The page tests (page-*.test.mjs) run below against the real shell; without a
# built shell they run against its stand-in (node --test tests/e2e/page-*.test.mjs).
node_tests=()
for f in tests/e2e/*.test.mjs; do
  [[ $(basename "$f") == page-* ]] || node_tests+=("$f")
done
[[ -d tests/devserver ]] && node_tests+=(tests/devserver/*.test.mjs)
# The window tests share one X display, so test files run one at a time;
# --test-timeout bounds each file as a whole, so a hang fails in minutes.
node --test --test-concurrency=1 --test-timeout=600000 "${node_tests[@]}" || status=1
stage "integration and development-server tests"
node scripts/page-tests-on-shell.mjs || status=1
stage "page tests on the real shell"

# No password, token, key or tool argument in anything the shells wrote.
node scripts/scan-secrets.mjs "$OSTRAKIT_KEEP_SANDBOXES" build/dev/tests || status=1
exit $status
