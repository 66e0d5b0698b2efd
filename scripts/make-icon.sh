#!/usr/bin/env bash
# Draws the program's icon and writes app/shell/resources/Ostrakit.ico (16 to
# 256 pixels). Run by hand when the icon changes; the .ico is committed, so
# the build does not need ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
convert=/usr/bin/convert   # ImageMagick's own, whatever else is on PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A potsherd on a rounded tile.
"$convert" -size 256x256 xc:none -fill '#1f5f6b' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#e8c07a' -draw 'polygon 70,62 170,48 204,120 180,206 92,214 52,140' \
  -fill '#1f5f6b' -draw 'polygon 104,104 150,96 160,150 112,160' "$tmp/master.png"
frames=()
for s in 16 24 32 48 64 256; do
  "$convert" "$tmp/master.png" -resize "${s}x${s}" -define png:format=png32 "$tmp/i$s.png"
  frames+=("$tmp/i$s.png")
done
"$convert" "${frames[@]}" "$root/app/shell/resources/Ostrakit.ico"
