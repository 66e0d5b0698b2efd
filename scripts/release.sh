#!/usr/bin/env bash
# Makes every release artifact into dist/:
#   ostrakit_<version>_amd64.deb        the Debian package (release preset)
#   Ostrakit-<version>-setup.exe        the per-user Windows installer
#   Ostrakit-<version>-win64.zip        the portable Windows copy
#   Ostrakit.exe, Ostrakit.exe.minisig  the executable for the self-update and
#                                       its signature (only with an update key)
#   SHA256SUMS                          the checksums of all the files above
#
# Windows signatures (Authenticode, osslsigncode) on Ostrakit.exe, the
# installer and the uninstaller, when the operator gives a certificate:
#   OSTRAKIT_SIGN_PKCS12, OSTRAKIT_SIGN_PASSWORD, OSTRAKIT_SIGN_TIMESTAMP (optional)
# The self-update's signature (minisign), when the operator gives the key;
# the builds then carry its public half:
#   OSTRAKIT_UPDATE_KEY           the minisign secret key file
#   OSTRAKIT_UPDATE_KEY_PASSWORD  its password (empty for a key made with -W)
# Options:
#   --linux-preset NAME   the preset the package is built from (default
#                         release; CI uses package-test, whose addresses name
#                         the development servers)
#   --dist DIR            where the artifacts go (default dist)
#   --reuse-builds        leave the builds' update key as configured, so the
#                         builds the tests made are used as they are (CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${OSTRAKIT_JOBS:-$(nproc)}
linux_preset=release
dist=dist
reuse=
while (($#)); do
  case $1 in
    --linux-preset) linux_preset=$2; shift 2 ;;
    --dist) dist=$2; shift 2 ;;
    --reuse-builds) reuse=1; shift ;;
    *) echo "release.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

"$root/scripts/apt-need.sh" nsis osslsigncode minisign zip dpkg-dev python3
if [[ -n $(git status --porcelain --untracked-files=no 2>/dev/null) ]]; then
  echo "release.sh: warning: the tree has uncommitted changes; the artifacts hold them" >&2
fi

version=$(sed -n 's/^set(OSTRAKIT_VERSION \([0-9]*\) .*/\1/p' cmake/settings.cmake)
[[ $version =~ ^[0-9]{8}$ ]] || { echo "release.sh: no build version in cmake/settings.cmake" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The update key's public half goes into both builds.
pubkey_args=()
if [[ -n ${OSTRAKIT_UPDATE_KEY:-} ]]; then
  printf '%s\n' "${OSTRAKIT_UPDATE_KEY_PASSWORD:-}" |
    minisign -R -s "$OSTRAKIT_UPDATE_KEY" -p "$work/update.pub" >/dev/null
  [[ -n $reuse ]] || pubkey_args=(-DOSTRAKIT_UPDATE_PUBKEY="$(sed -n 2p "$work/update.pub")")
fi

# Linux: the program, its desktop files and the package.
cmake --preset "$linux_preset" "${pubkey_args[@]}" >/dev/null
cmake --build "build/$linux_preset" -j "$jobs" --target ostrakit ostrakit-package-files
rm -rf "build/$linux_preset/package"
(cd "build/$linux_preset" && cpack -G DEB >/dev/null)
deb="build/$linux_preset/package/ostrakit_${version}_amd64.deb"
[[ -f $deb ]] || { echo "release.sh: cpack made no $deb" >&2; exit 1; }

# Windows: the shipping executable.
OSTRAKIT_WIN_DEPS=$(scripts/win-deps.sh)
export OSTRAKIT_WIN_DEPS
cmake --preset windows-release "${pubkey_args[@]}" >/dev/null
cmake --build build/windows-release -j "$jobs" --target ostrakit
exe="$work/Ostrakit.exe"
cp build/windows-release/bin/Ostrakit.exe "$exe"

sign=()
if [[ -n ${OSTRAKIT_SIGN_PKCS12:-} ]]; then
  sign=("$root/packaging/windows/sign.sh")
  "${sign[@]}" "$exe"
else
  echo "release.sh: warning: no OSTRAKIT_SIGN_PKCS12, the Windows files stay unsigned" >&2
fi

rm -rf "$dist"
mkdir -p "$dist"
cp "$deb" "$dist/"

# The self-update's file and signature, made from the signed executable.
if [[ -n ${OSTRAKIT_UPDATE_KEY:-} ]]; then
  cp "$exe" "$dist/Ostrakit.exe"
  printf '%s\n' "${OSTRAKIT_UPDATE_KEY_PASSWORD:-}" |
    minisign -S -s "$OSTRAKIT_UPDATE_KEY" -m "$dist/Ostrakit.exe" -t "Ostrakit $version" >/dev/null
  minisign -V -q -p "$work/update.pub" -m "$dist/Ostrakit.exe"
fi

# The portable copy: one folder, the program alone; it keeps everything
# beside itself.
mkdir -p "$work/zip/Ostrakit"
cp "$exe" "$work/zip/Ostrakit/Ostrakit.exe"
touch -d "${version:0:4}-${version:4:2}-${version:6:2} 00:00:00 UTC" "$work/zip/Ostrakit" "$work/zip/Ostrakit/Ostrakit.exe"
(cd "$work/zip" && TZ=UTC zip -X -q -9 -r "$root/$dist/Ostrakit-$version-win64.zip" Ostrakit)

# The installer; the uninstaller it carries is signed while it is built.
nsis_args=(-V2 -DVERSION="$version" -DVERSION_QUAD="${version:0:4}.$((10#${version:4:2})).$((10#${version:6:2})).0"
           -DPROGRAM="$exe" -DICON="$root/app/shell/resources/Ostrakit.ico"
           -DOUTFILE="$root/$dist/Ostrakit-$version-setup.exe")
((${#sign[@]})) && nsis_args+=(-DSIGN="${sign[0]}")
makensis "${nsis_args[@]}" packaging/windows/ostrakit.nsi

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "release.sh: $dist/"
(cd "$dist" && ls -l --time-style=+ | sed 1d)
