#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Ostrakit
# need, and only those that are missing. Run as root (or with sudo).
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config git nodejs
  # the shell's libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev libcurl4-gnutls-dev libzip-dev
  libsodium-dev nlohmann-json3-dev libfmt-dev
  # the development servers
  libsqlite3-dev libargon2-dev
  # tests: C++ tests, an X display with a window manager, a browser, screenshots
  libgtest-dev xvfb xauth openbox xdotool x11-utils imagemagick dbus-x11 xdg-utils
  chromium fonts-wqy-microhei fonts-noto-color-emoji adwaita-icon-theme curl sqlite3
  # signing test builds of the self-update
  minisign
  # tests and benchmarks of tool downloads: a real proxy, the peer of the unpacking benchmark
  tinyproxy-bin unzip
  # fuzzing (libFuzzer) and the sanitizer builds
  clang-16 libclang-rt-16-dev
  # the Windows build and its tests
  mingw-w64 libz-mingw-w64-dev wine wine64 dpkg-dev googletest autoconf automake libtool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# npm ships with Debian's nodejs on some releases and separately on others.
command -v npm >/dev/null || {
  sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q npm
}
