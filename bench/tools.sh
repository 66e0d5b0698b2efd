#!/usr/bin/env bash
# Tool management against its peers, each measured in the same run:
#   download of 1 GiB from the development download server over loopback
#     against curl -o (throughput ratio, goal >= 0.95) and against curl -o
#     followed by sync FILE, which leaves the file on the disk as the shell
#     does before it puts a download in place (goal >= 1.0), and against the
#     disk's own pace for the same 1 GiB (fio writing it past the cache, eight
#     blocks of 1 MiB in flight, and flushing it: a durable download cannot be
#     faster, so this ratio says how much of the gap to curl -o is the disk's);
#     the peak RSS growth of the shell's download at 256 MiB and 1 GiB (goal
#     <= 8 MiB, and flat), counted once libcurl is open, and apart what opening
#     libcurl and its libraries costs the first download of a process;
#   unpacking of a 200 MB archive of 5,000 files against unzip -o (time ratio,
#     goal <= 1.00);
#   a running-copy scan among 1,000 processes against pgrep -x (time ratio,
#     goal <= 1.00);
#   the speed and time left a download card shows, polled as the page polls,
#     against the real rate and time left of a 16 MiB/s transfer in uneven
#     bursts (largest error after the first 3 s, goal <= 10 %);
#   the repair's check of the same 200 MB, 5,000-file tool against unzip -t
#     of its archive (time ratio, goal <= 1.00).
# Usage: bench/tools.sh [--figures] [ROUNDS]   (best of ROUNDS, default 3; of at
# least 5 for the 1 GiB download). Needs a dev build (bench/run.sh builds one).
# Prints one line per ratio, or with --figures `FIGURE {json}` lines for
# bench/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
figures=0
[[ ${1:-} == --figures ]] && { figures=1; shift; }
rounds=${1:-3}
bin=build/dev/bench/tools-bench
devserver=build/dev/devserver/ostrakit-devserver
[[ -x $bin && -x $devserver ]] || { echo "build the dev preset first (cmake --build build/dev)" >&2; exit 1; }
for tool in curl unzip pgrep python3 fio; do
  command -v "$tool" >/dev/null || { echo "tools.sh needs $tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/ostrakit-bench-tools.XXXXXX)
pids=()
cleanup() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

best() { sort -g | head -1; }
# The smallest of the values given.
bestof() { printf '%s\n' "$@" | best; }
# The seconds a command takes (its output discarded).
seconds() { local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now); python3 -c "print($t1 - $t0)"; }
now() { date +%s.%N; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
# say TEXT FIGURE UNIT OURS PEER PEERNAME BETTER GOAL: the text line, or its FIGURE line.
say() {
  if ((figures)); then
    python3 -c 'import json,sys; a=sys.argv[1:]; print("FIGURE " + json.dumps({"figure": a[0], "unit": a[1], "ours": float(a[2]), "peer": None if a[3] == "" else float(a[3]), "peerName": a[4], "better": a[5], "goal": a[6]}, ensure_ascii=False))' "${@:2}"
  else
    echo "$1"
  fi
}

# --- download -------------------------------------------------------------
mkdir -p "$work/data/download/bench"
head -c 256M /dev/urandom >"$work/data/download/bench/256m.bin"
head -c 1G /dev/urandom >"$work/data/download/bench/1g.bin"
# The sources on the disk first, so their own write-back does not compete
# with the downloads measured (it slowed the durable one only).
sync
"$devserver" --backend 0 --config 0 --download 0 --site 0 --data "$work/data" >"$work/devserver.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q '^download listening' "$work/devserver.out" && break; sleep 0.05; done
port=$(sed -n 's/^download listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/devserver.out")
url="http://127.0.0.1:$port/bench"

# Before every timed download: its source read through, so the server sends
# it from the page cache and not from the disk the download writes to, and
# every file system flushed, so write-back still pending from earlier runs (or
# other work on the machine) does not compete with this one's writes.
settle() {
  cat "$work/data/download/bench/$1.bin" >/dev/null
  timeout 60 sync || true
}
# One timed transfer of each kind (ours of the size given, the others of
# 1 GiB): its seconds.
run_ours() {
  local secs kib libkib
  mkdir -p "$work/shell"
  read -r secs kib libkib < <("$bin" download "$url/$1.bin" "$work/shell")
  rm -rf "$work/shell"
  rss+=("$1 $kib")
  libs+=("$libkib")
  echo "$secs"
}
run_curl() {
  local t0 t1
  t0=$(now); curl -s -o "$work/curl.bin" "$url/1g.bin"; t1=$(now)
  rm -f "$work/curl.bin"
  python3 -c "print($t1 - $t0)"
}
run_curlsync() {
  local t0 t1
  t0=$(now); curl -s -o "$work/curl.bin" "$url/1g.bin"; sync "$work/curl.bin"; t1=$(now)
  rm -f "$work/curl.bin"
  python3 -c "print($t1 - $t0)"
}
# The disk's: the job's own time as fio reports it (the writes and the
# flush at their end; fio's start-up of about half a second left out).
run_disk() {
  fio --name=disk --filename="$work/disk.bin" --rw=write --size=1G --bs=1M --iodepth=8 --ioengine=libaio \
    --direct=1 --fallocate=native --end_fsync=1 --output-format=json --output="$work/fio.json"
  rm -f "$work/disk.bin"
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["jobs"][0]["job_runtime"] / 1000)' "$work/fio.json"
}

ours=() theirs=() synced=() disk=() rss=() libs=()
for _ in $(seq "$rounds"); do
  settle 256m
  run_ours 256m >/dev/null
done
# The four kinds in a different order every round, so none of them always
# runs first, or always after the same other one, while the disk's pace drifts;
# at least five rounds, as the best of three still varied by a fifth from one
# run to the next on a shared disk.
kinds=(ours curl curlsync disk)
for ((r = 0; r < (rounds > 5 ? rounds : 5); r++)); do
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    kind=${kinds[(k + r) % ${#kinds[@]}]}
    settle 1g
    # Through a file, not $(...): run_ours keeps its peak memory in `rss`.
    "run_$kind" 1g >"$work/secs"
    read -r secs <"$work/secs"
    case $kind in
      ours) ours+=("$secs") ;;
      curl) theirs+=("$secs") ;;
      curlsync) synced+=("$secs") ;;
      disk) disk+=("$secs") ;;
    esac
  done
done
o=$(printf '%s\n' "${ours[@]}" | best)
c=$(printf '%s\n' "${theirs[@]}" | best)
cs=$(printf '%s\n' "${synced[@]}" | best)
d=$(printf '%s\n' "${disk[@]}" | best)
say "download 1 GiB: $(ratio "$c" "$o")x the throughput of curl -o (shell ${o} s, curl ${c} s; goal >= 0.95)" \
  "download of 1 GiB over loopback (time; ratio <= 1.05 is >= 0.95x the throughput)" s "$o" "$c" "curl -o" lower "<= 1.05"
say "download 1 GiB: $(ratio "$cs" "$o")x the throughput of curl -o + sync FILE (shell ${o} s, curl + sync ${cs} s; goal >= 1.0)" \
  "download of 1 GiB over loopback, on the disk (time; ratio <= 1.00 is >= 1.0x the throughput)" s "$o" "$cs" "curl -o + sync FILE" lower "<= 1.00"
say "download 1 GiB: $(ratio "$d" "$o")x the throughput of the disk's own durable write (shell ${o} s, fio ${d} s)" \
  "download of 1 GiB over loopback, against the disk's own pace (time)" s "$o" "$d" "fio, direct writes + fsync" lower "reference: ~1.00 is the disk's pace"
for size in 256m 1g; do
  peak=$(printf '%s\n' "${rss[@]}" | awk -v s=$size '$1 == s { print $2 }' | sort -n | tail -1)
  say "download $size: peak RSS growth $(python3 -c "print(f'{$peak / 1024:.1f}')") MiB (goal <= 8 MiB, flat)" \
    "download $size: peak RSS growth" MiB "$(python3 -c "print($peak / 1024)")" "" "" lower "ours <= 8 MiB, flat"
done
lib=$(printf '%s\n' "${libs[@]}" | sort -n | sed -n "$(( (${#libs[@]} + 1) / 2 ))p")
say "the first download opens libcurl and its libraries: $(python3 -c "print(f'{$lib / 1024:.1f}')") MiB resident, once per process" \
  "download: libcurl and its libraries, opened by the first download (once per process)" MiB "$(python3 -c "print($lib / 1024)")" "" "" lower "not at start"
kill "${pids[@]}" 2>/dev/null || true
pids=()
rm -rf "$work/data"

# --- unpacking ------------------------------------------------------------
python3 - "$work/pack.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for i in range(5000):
        # Half random, half repetitive: an archive that compresses like real tools do.
        z.writestr(f"tool/data/{i % 50:02d}/file{i:04d}.bin", os.urandom(20000) + bytes(20000))
PY
ours=() theirs=()
for _ in $(seq "$rounds"); do
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  ours+=("$("$bin" unzip "$work/pack.zip" "$work/out")")
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  theirs+=("$(seconds unzip -o -q "$work/pack.zip" -d "$work/out")")
done
o=$(bestof "${ours[@]}") u=$(bestof "${theirs[@]}")
say "unpack 200 MB / 5000 files: $(ratio "$o" "$u")x the time of unzip -o (shell ${o} s, unzip ${u} s; goal <= 1.00)" \
  "install of a 200 MB, 5,000-file archive" s "$o" "$u" "unzip -o" lower "<= 1.00"

# --- the repair's check -----------------------------------------------------
ours=() theirs=()
for _ in $(seq "$rounds"); do
  rm -rf "$work/out"; mkdir -p "$work/out"
  read -r secs _ < <("$bin" verify "$work/pack.zip" "$work/out")
  ours+=("$secs")
  theirs+=("$(seconds unzip -tq "$work/pack.zip")")
done
o=$(bestof "${ours[@]}") u=$(bestof "${theirs[@]}")
say "repair check of 200 MB / 5000 files: $(ratio "$o" "$u")x the time of unzip -t (shell ${o} s, unzip ${u} s; goal <= 1.00)" \
  "repair check of a 200 MB, 5,000-file tool" s "$o" "$u" "unzip -t" lower "<= 1.00"
rm -rf "$work/out" "$work/pack.zip"

# --- speed and time left on the card ----------------------------------------
mkdir -p "$work/rate"
read -r speedErr etaErr _ < <("$bin" rate 16 20 "$work/rate")
rm -rf "$work/rate"
say "download card: speed within ${speedErr} %, time left within ${etaErr} % of the real transfer after the first 3 s (goal <= 10 %)" \
  "download card: largest error of the speed shown" "%" "$speedErr" "" "" lower "<= 10 %"
if ((figures)); then
  say "" "download card: largest error of the time left shown" "%" "$etaErr" "" "" lower "<= 10 %"
fi

# --- running-copy scan ----------------------------------------------------
cp "$(command -v sleep)" "$work/scantool"
for _ in $(seq 1000); do "$work/scantool" 600 & pids+=($!); done
# Both scans start once all 1,000 copies run (the last ones are still being
# started as the loop ends), then take turns, five rounds of 20 scans each;
# each side's figure is its median round.
for _ in $(seq 100); do
  read -r _ found < <("$bin" scan "$work/scantool" 1)
  ((found >= 1000)) && break
  sleep 0.1
done
ours=() theirs=()
for _ in $(seq 5); do
  read -r per found < <("$bin" scan "$work/scantool" 20)
  ours+=("$per")
  t0=$(now); for _ in $(seq 20); do pgrep -x scantool >/dev/null; done; t1=$(now)
  theirs+=("$(python3 -c "print(($t1 - $t0) / 20)")")
done
middle() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
per=$(middle "${ours[@]}")
p=$(middle "${theirs[@]}")
say "running-copy scan among $(ls /proc | grep -c '^[0-9]') processes: $(ratio "$per" "$p")x the time of pgrep -x (shell $(python3 -c "print(f'{$per*1000:.1f}')") ms, pgrep $(python3 -c "print(f'{$p*1000:.1f}')") ms, $found copies found; goal <= 1.00)" \
  "running-copy scan, 1,000 copies running" ms "$(python3 -c "print($per*1000)")" "$(python3 -c "print($p*1000)")" "pgrep -x" lower "<= 1.00"
