#!/usr/bin/env bash
# The release artifacts, made and tested the way users get them:
#   1. scripts/release.sh with a throw-away Authenticode certificate and
#      update key, the package from the package-test preset (the development
#      servers' addresses, no test hooks), the Windows files from the
#      windows-release build scripts/test-windows.sh made;
#   2. every signature checked, SHA256SUMS checked, nothing of the keys in dist/;
#   3. tests/release/linux-package.sh: lintian, desktop-file-validate,
#      appstreamcli, apt-get install, the installed program on Xvfb against
#      the development servers, apt-get purge;
#   4. tests/release/windows-installer.sh: the installer, the uninstaller and
#      the portable zip under Wine.
# Needs the dev build (its development servers) and the windows build (the
# older build, the message-box closer, the test runtime) in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/apt-need.sh" nsis lintian desktop-file-utils appstream osslsigncode openssl minisign zip unzip xdotool iproute2 dpkg-dev
for f in build/dev/devserver/ostrakit-devserver build/windows/bin/Ostrakit.exe \
         build/windows/tests/windows/ostrakit-closebox.exe build/windows/test-webview2-runtime; do
  [[ -e $f ]] || { echo "test-release: $f is missing (the dev and windows builds come first)" >&2; exit 1; }
done

# The throw-away keys live outside the clone and go at the end.
keys=$(mktemp -d)
chmod 700 "$keys"
trap 'rm -rf "$keys"' EXIT
password=$(openssl rand -hex 16)
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -subj "/CN=Ostrakit CI throw-away" \
  -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/cert.pem" -out "$keys/sign.p12" -passout fd:3 3<<<"$password"
minisign -G -W -f -p "$keys/update.pub" -s "$keys/update.key" >/dev/null

dist=build/release-test/dist
OSTRAKIT_SIGN_PKCS12="$keys/sign.p12" OSTRAKIT_SIGN_PASSWORD="$password" OSTRAKIT_UPDATE_KEY="$keys/update.key" \
  scripts/release.sh --linux-preset package-test --reuse-builds --dist "$dist"

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
version=$(sed -n 's/^set(OSTRAKIT_VERSION \([0-9]*\) .*/\1/p' cmake/settings.cmake)
expected="Ostrakit-$version-setup.exe Ostrakit-$version-win64.zip Ostrakit.exe Ostrakit.exe.minisig SHA256SUMS ostrakit_${version}_amd64.deb"
[[ $(cd "$dist" && ls | tr '\n' ' ') == "$expected " ]] || fail "dist/ holds $(ls "$dist" | tr '\n' ' ')"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS"
for f in "$dist/Ostrakit.exe" "$dist/Ostrakit-$version-setup.exe"; do
  osslsigncode verify -in "$f" -CAfile "$keys/cert.pem" 2>&1 | grep -q '^Signature verification: ok' ||
    fail "$f: no good Authenticode signature"
done
minisign -V -q -p "$keys/update.pub" -m "$dist/Ostrakit.exe" || fail "the update signature"
grep -q "^trusted comment: Ostrakit $version$" "$dist/Ostrakit.exe.minisig" || fail "the update signature's trusted comment"
# Nothing of the keys in the artifacts (the zip and the installer compress
# their contents, so their unpacked files are searched as well).
scan=$(mktemp -d)
unzip -q "$dist/Ostrakit-$version-win64.zip" -d "$scan"
dpkg-deb -x "$dist/ostrakit_${version}_amd64.deb" "$scan/deb"
if grep -rqaF -e "$password" -e "$(sed -n 2p "$keys/update.key")" "$dist" "$scan"; then
  fail "a password or key is in dist/"
fi
rm -rf "$scan"

tests/release/linux-package.sh "$dist/ostrakit_${version}_amd64.deb" build/dev/devserver/ostrakit-devserver || status=1
tests/release/windows-installer.sh "$dist" build/windows/bin/Ostrakit.exe build/windows/tests/windows/ostrakit-closebox.exe \
  build/windows/test-webview2-runtime "$keys/cert.pem" || status=1
ls -l "$dist" | sed 1d
exit $status
