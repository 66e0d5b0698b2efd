#!/usr/bin/env bash
# Runs every benchmark against its peer, three times each, and prints the
# median of each figure with its ratio to the peer measured in the same run.
# Not part of CI (the figures depend on the machine); `--readme` also writes
# the table and the machine it came from into README.md.
#
#   bench/run.sh [--readme] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
readme=0
while (($#)); do
  case "$1" in
    --readme) readme=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--readme] [--runs N]" >&2; exit 2 ;;
  esac
done

# The peers, the load generator and the system-call counter.
need=()
command -v nginx >/dev/null || need+=(nginx-light)
command -v wrk >/dev/null || need+=(wrk)
command -v strace >/dev/null || need+=(strace)   # system calls per request of the local service
command -v fio >/dev/null || need+=(fio)         # the disk's own pace for a durable write
if ((${#need[@]})); then
  sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

cmake --preset dev >/dev/null
cmake --build build/dev -j "${OSTRAKIT_JOBS:-4}" >/dev/null
source scripts/xdisplay.sh
start_x_display

# One line per benchmark: it prints `FIGURE {json}` lines (figure, unit, ours,
# peer, peerName, better, goal). A benchmark whose script is not there yet is
# skipped, so a branch adds its own with one line.
benches=(
  "node bench/startup.mjs 15 --figures"
  "node bench/service-http.mjs 2 --figures"   # /app/ping against nginx (7 rounds of 2 s), the page's start sequence
  "bash bench/tools.sh --figures"            # download, install and scan of a tool against curl, unzip and pgrep
  "node bench/tool-hall.mjs 20 --figures"    # the tool hall's render time
  "node bench/tool-hall-shell.mjs 40 --figures"  # the same in the shell's own window, and the web process's memory
  "node bench/service-abuse.mjs --figures"   # memory under a body flood, answers under slow senders
  "node bench/idle-cpu.mjs 30 --figures"     # a still page: CPU of every view at rest against a static page
)

out=build/bench
mkdir -p "$out"
# The last run's figures stay beside this one's, for the comparison at the end.
[[ -s $out/figures.jsonl ]] && mv "$out/figures.jsonl" "$out/figures-previous.jsonl"
: >"$out/figures.jsonl"
for cmd in "${benches[@]}"; do
  script=$(awk '{print $2}' <<<"$cmd")
  if [[ ! -f $script ]]; then
    echo "bench: $script not there yet, skipped"
    continue
  fi
  for ((i = 1; i <= runs; i++)); do
    echo "bench: $cmd (run $i of $runs)"
    log="$out/$(basename "$script" .mjs)-$i.log"
    if ! $cmd >"$log" 2>&1; then
      echo "bench: $cmd failed (log $log)"
      tail -5 "$log" | sed 's/^/  /'
      continue
    fi
    sed -n 's/^FIGURE //p' "$log" >>"$out/figures.jsonl"
  done
done

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(free -g | awk '/Mem:/{print $2}') GiB, $(. /etc/os-release; echo "$PRETTY_NAME"), kernel $(uname -r)"
node bench/report.mjs "$out/figures.jsonl" "$machine" "$runs" | tee "$out/report.md"
if [[ -s $out/figures-previous.jsonl ]]; then
  echo
  echo "Against the previous run on this machine:"
  node bench/compare.mjs "$out/figures-previous.jsonl" "$out/figures.jsonl" | tee "$out/compare.md"
fi

if ((readme)); then
  node - "$out/report.md" <<'JS'
const fs = require('fs');
const report = fs.readFileSync(process.argv[2], 'utf8').trim();
const text = fs.readFileSync('README.md', 'utf8');
const start = '<!-- bench:start -->', end = '<!-- bench:end -->';
const a = text.indexOf(start), b = text.indexOf(end);
if (a < 0 || b < a) { console.error('README.md has no bench block'); process.exit(1); }
fs.writeFileSync('README.md', text.slice(0, a + start.length) + '\n' + report + '\n' + text.slice(b));
JS
  echo "bench: README.md updated"
fi
