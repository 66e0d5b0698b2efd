#!/usr/bin/env bash
# Checks the house rules of the shell's source tree (app/shell/):
#   - a portable file (no _linux or _win in its name) holds no platform
#     conditional and includes no operating-system header;
#   - a platform header (foo_linux.h, foo_win.h) is included only by files of
#     its own platform;
#   - every quoted include is written from app/shell/ and names a file that
#     exists there (or the generated settings.h);
#   - no two headers share a file name;
#   - the rooms stand in layers and a file includes only rooms of a lower
#     layer: never a peer of its own layer, never one above it. So every room
#     can be read with only the rooms below it in mind, and a small facility
#     two rooms share lives below both instead of being borrowed sideways;
#   - every source file sits in a room; only the start-up order (main.cpp,
#     startup.h, startup.cpp) stays at the root.
# Prints every breach and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../app/shell"

# The layers, lowest first. The start-up order (root) stands above them all.
layers=(
  'base'
  'os'
  'logs net'
  'local window progress'
  'tools update bootstrap'
  'service'
)
rooms="${layers[*]}"
declare -A layer_of=([root]=${#layers[@]})
for i in "${!layers[@]}"; do
  for r in ${layers[$i]}; do layer_of[$r]=$i; done
done
fail=0
breach() { echo "layout: $*"; fail=1; }

mapfile -t sources < <(find . -path ./ui -prune -o -path ./resources -prune -o \
  -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)

platform_of() {
  case "$1" in
    *_win.h | *_win.cpp) echo win ;;
    *_linux.h | *_linux.cpp) echo linux ;;
    *) echo portable ;;
  esac
}

os_headers='windows\.h|winsock2?\.h|ws2tcpip\.h|shlobj\.h|shellapi\.h|objbase\.h|wincrypt\.h|bcrypt\.h|tlhelp32\.h|psapi\.h|unistd\.h|fcntl\.h|dlfcn\.h|pthread\.h|signal\.h|spawn\.h|poll\.h|netinet/[a-z_.]+|arpa/[a-z_.]+|sys/[a-z_.]+|gtk/[a-z_.]+|gdk/[a-z_.]+|glib\.h|gio/[a-z_.]+|webkit2/[a-z_.]+'
conditionals='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*(_WIN32|_WIN64|__linux__|__unix__|__MINGW|_MSC_VER|__APPLE__|WINVER|_WIN32_WINNT)'

for f in "${sources[@]}"; do
  dir=${f%/*}
  [[ $dir == "$f" ]] && dir=.
  if [[ $dir == . ]]; then
    [[ $f == main.cpp || $f == startup.h || $f == startup.cpp ]] ||
      breach "$f: only the start-up order stays at the root; it belongs in a room ($rooms)"
  elif [[ " $rooms " != *" ${dir%%/*} "* ]]; then
    breach "$f: not in one of the rooms ($rooms)"
  fi
  plat=$(platform_of "$f")
  if [[ $plat == portable ]]; then
    grep -nE "$conditionals" "$f" | sed "s|^|layout: $f: platform conditional: |" && fail=1
    grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" "$f" \
      | sed "s|^|layout: $f: operating-system header: |" && fail=1
  fi
  while IFS= read -r inc; do
    [[ -z $inc ]] && continue
    if [[ $inc != settings.h && ! -f $inc ]]; then
      breach "$f: includes \"$inc\", which is not a path from app/shell/"
      continue
    fi
    incplat=$(platform_of "$inc")
    if [[ $incplat != portable && $incplat != "$plat" ]]; then
      breach "$f: includes the $incplat header \"$inc\""
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$f")
done

# Room-to-room includes: only downwards, from a higher layer to a lower one.
for f in "${sources[@]}"; do
  from=${f%%/*}
  [[ $from == "$f" ]] && from=root
  [[ -n ${layer_of[$from]:-} ]] || continue
  while IFS= read -r inc; do
    to=${inc%%/*}
    [[ -z $inc || $to == "$from" || -z ${layer_of[$to]:-} ]] && continue
    if ((layer_of[$to] >= layer_of[$from])); then
      if ((layer_of[$to] == layer_of[$from])); then how="its peer $to"; else how="$to, a room above it"; fi
      breach "$f: includes \"$inc\" of $how; a room uses only rooms below it (layers: $(printf '%s / ' "${layers[@]}")root)"
    fi
  done < <(sed -nE 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z]+/[^"]*)".*|\1|p' "$f")
done

dups=$(printf '%s\n' "${sources[@]}" | grep '\.h$' | sed 's|.*/||' | sort | uniq -d)
for d in $dups; do
  breach "two headers named $d: $(printf '%s\n' "${sources[@]}" | grep "/$d\$" | tr '\n' ' ')"
done

((fail == 0)) && echo "layout: ${#sources[@]} files keep the house rules"
exit $fail
