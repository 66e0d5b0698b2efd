#!/usr/bin/env bash
# Builds the asan preset (its fuzz targets among it) and runs every libFuzzer target (or the ones named)
# from its seeds and regression inputs, each for a bounded time or a number
# of executions, and prints the executions of each. Any finding fails the run
# and leaves its input in build/asan/fuzz-findings/NAME/.
#
#   fuzz/run.sh [--seconds N | --runs N] [--jobs N] [NAME...]
#     --seconds N   fuzz each target N seconds (default 20; what CI runs)
#     --runs N      fuzz each target until N executions (the long local run: --runs 10000000)
#     --jobs N      targets run side by side (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=20)
jobs=1
names=()
while (($#)); do
  case "$1" in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) names+=("$1"); shift ;;
  esac
done

cmake --preset asan >/dev/null
cmake --build build/asan -j "${OSTRAKIT_JOBS:-4}" >/dev/null

if ((${#names[@]} == 0)); then
  for src in fuzz/*.cpp; do names+=("$(basename "$src" .cpp)"); done
fi

# The targets' scratch files (the archive install writes some) go to one
# folder that goes with the run, on a memory file system when there is one:
# several times faster there.
scratch_base=${TMPDIR:-/tmp}
[[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]] && scratch_base=/dev/shm
TMPDIR=$(mktemp -d "$scratch_base/ostrakit-fuzz-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

out=build/asan/fuzz-findings
mkdir -p "$out"

one() {
  local name=$1 bin=build/asan/fuzz/ostrakit-fuzz-$1
  local work; work=$(mktemp -d)
  mkdir -p "$out/$name"
  local inputs=(fuzz/corpus/"$name")
  [[ -d fuzz/regressions/$name ]] && inputs+=(fuzz/regressions/"$name")
  # New inputs go to a scratch corpus; the repository's seeds stay as they are.
  local status=0
  "$bin" "$work" "${inputs[@]}" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/$name/" >"$out/$name.log" 2>&1 || status=$?
  local execs; execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -1)
  rm -rf "$work"
  if ((status)); then
    echo "fuzz $name: FAILED after ${execs:-?} executions (log $out/$name.log):"
    grep -E 'property broken|ERROR:|SUMMARY:' "$out/$name.log" | head -5 | sed 's/^/  /'
    return 1
  fi
  echo "fuzz $name: ${execs:-?} executions, no finding"
}

status=0
pids=()
for name in "${names[@]}"; do
  if [[ ! -x build/asan/fuzz/ostrakit-fuzz-$name ]]; then
    waits=$(sed -n 's|^// needs: *||p' "fuzz/$name.cpp" 2>/dev/null | tr '\n' ' ')
    if [[ -n $waits ]]; then
      echo "fuzz $name: skipped, waits for app/shell/${waits% }"
    else
      echo "fuzz $name: no such target"
      status=1
    fi
    continue
  fi
  if ((jobs > 1)); then
    one "$name" &
    pids+=($!)
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || status=1; done
  else
    one "$name" || status=1
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
