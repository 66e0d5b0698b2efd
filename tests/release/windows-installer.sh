#!/usr/bin/env bash
# The Windows installer, the uninstaller and the portable zip from dist/,
# under Wine in a fresh prefix:
#   an older build installed silently (the files, the Start-menu entry, the
#   Uninstall key), started from where it was installed to its environment
#   question; the release installed over it while it runs (it is closed
#   first), the user's tools and posters kept; the installed release and the
#   portable copy started to their first message box; every signature
#   checked; a silent uninstall leaving only the tools and posters, and one
#   by hand that asks before it removes them.
# Runs in a network namespace of its own (no network: the release build's
# product addresses fail at once, and nothing it starts can reach outside).
#
#   windows-installer.sh DIST OLD-EXE CLOSEBOX TEST-RUNTIME CERT.pem
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ -z ${OSTRAKIT_IN_NETNS:-} ]]; then
  OSTRAKIT_IN_NETNS=1 exec unshare -n -- "$0" "$@"
fi
ip link set lo up

dist=$(cd "$1" && pwd) old_exe=$(realpath "$2") closebox=$(realpath "$3") runtime=$(cd "$4" && pwd) cert=$(realpath "$5")
version=$(sed -n 's/^set(OSTRAKIT_VERSION \([0-9]*\) .*/\1/p' "$root/cmake/settings.cmake")
old_version=$((version - 1))
export LC_ALL=C.UTF-8

work=$(mktemp -d /tmp/ostrakit-installer.XXXXXX)
prefix="$work/wine"
wine_run=("$root/scripts/wine-run.sh" --prefix "$prefix")
pids=()
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "${wine_run[@]}" --stop || true
  kill ${OPENBOX_PID:-} ${XVFB_PID:-} 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

unset DISPLAY
source "$root/scripts/xdisplay.sh"
start_x_display
trap cleanup EXIT
"${wine_run[@]}" --setup

user_dir="$prefix/drive_c/users/$(id -un)"
inst="$user_dir/AppData/Local/Programs/Ostrakit"
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ostrakit.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrakit'

# expect_box TITLE BUTTON TEXT-PATTERN: a message box with that title shows
# a text matching the pattern; BUTTON (1 OK, 6 Yes, 7 No) closes it.
expect_box() {
  local text
  text=$("${wine_run[@]}" "$closebox" "$1" "$2" 30000) || { fail "no message box titled $1"; return; }
  [[ $text == $3 ]] || fail "box $1: $(printf %q "$text")"
}
# expect_exit PID CODE: the process ends with CODE within 30 s.
expect_exit() {
  local code=0
  for _ in $(seq 1 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { fail "process $1 still running"; kill "$1"; return; }
  wait "$1" || code=$?
  [[ $code == "$2" ]] || fail "exit code $code, not $2"
}
# reg_value NAME: the Uninstall key's value as reg.exe prints it.
reg_value() {
  "${wine_run[@]}" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
verify_signed() {
  osslsigncode verify -in "$1" -CAfile "$cert" 2>&1 | grep -q '^Signature verification: ok' ||
    fail "$(basename "$1") carries no good Authenticode signature"
}

setup="$dist/Ostrakit-$version-setup.exe"
verify_signed "$setup"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match dist/"

# The older build, as a user who installed it earlier has it.
old_setup="$work/Ostrakit-$old_version-setup.exe"
makensis -V2 -DVERSION="$old_version" -DVERSION_QUAD="${old_version:0:4}.$((10#${old_version:4:2})).$((10#${old_version:6:2})).0" \
  -DPROGRAM="$old_exe" -DICON="$root/app/shell/resources/Ostrakit.ico" -DOUTFILE="$old_setup" \
  "$root/packaging/windows/ostrakit.nsi"
"${wine_run[@]}" "$old_setup" /S || fail "silent install of the older build: exit $?"
cmp -s "$inst/Ostrakit.exe" "$old_exe" || fail "the older build is not at $inst/Ostrakit.exe"
[[ -f $inst/Uninstall.exe ]] || fail "no Uninstall.exe"
[[ -f $start_menu ]] || fail "no Start-menu entry at $start_menu"
[[ $(reg_value DisplayVersion) == "$old_version" ]] || fail "DisplayVersion $(reg_value DisplayVersion)"

# Installed, it starts from its folder: the start gate passes and the
# environment check asks before it installs anything.
conf_port_file="$work/conf-port"
node -e '
  const srv = require("http").createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
    res.end("open=20261201\n");
  });
  srv.listen(0, "127.0.0.1", () => require("fs").writeFileSync(process.argv[1], String(srv.address().port)));
' "$conf_port_file" &
pids+=("$!")
for _ in $(seq 1 100); do [[ -s $conf_port_file ]] && break; sleep 0.05; done
export OSTRAKIT_TEST_CONF_BASE="http://127.0.0.1:$(cat "$conf_port_file")"
"${wine_run[@]}" "$inst/Ostrakit.exe" >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
expect_box "运行环境安装" 7 "*检测到缺少以下组件*"
expect_box "启动失败" 1 "*运行环境未就绪*"
expect_exit "$pid" 1
[[ -f $inst/update_debug.log ]] || fail "the per-user install keeps no update log beside its program"

# The user's downloads, which every upgrade and a silent uninstall keep.
mkdir -p "$inst/tools/map_editor" "$inst/posters"
echo tool >"$inst/tools/map_editor/MapMake.exe"
echo poster >"$inst/posters/invite.png"

# The upgrade while the older build runs with its window: the installer
# closes it first, then replaces it in place.
# (A test build: the unsigned stand-in runtime is loaded only with the test hook.)
OSTRAKIT_TEST_UNSIGNED_RUNTIME=1 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="Z:$runtime" "${wine_run[@]}" "$inst/Ostrakit.exe" >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 1 300); do grep -q 'WebView2: ' "$inst/box_debug.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'WebView2: ' "$inst/box_debug.log" 2>/dev/null || fail "the older build's window did not come up"
"${wine_run[@]}" "$setup" /S || fail "silent upgrade: exit $?"
expect_exit "$pid" 0
unzip -p "$dist/Ostrakit-$version-win64.zip" Ostrakit/Ostrakit.exe >"$work/release.exe"
cmp -s "$inst/Ostrakit.exe" "$work/release.exe" || fail "the upgrade did not put the release at $inst/Ostrakit.exe"
[[ $(cat "$inst/tools/map_editor/MapMake.exe" 2>/dev/null) == tool && -f $inst/posters/invite.png ]] ||
  fail "the upgrade lost the user's tools or posters"
verify_signed "$inst/Ostrakit.exe"
verify_signed "$inst/Uninstall.exe"
for v in "DisplayName=Ostrakit" "DisplayVersion=$version" "Publisher=Ostrakit" \
         'DisplayIcon=C:\users\'"$(id -un)"'\AppData\Local\Programs\Ostrakit\Ostrakit.exe,0' \
         'InstallLocation=C:\users\'"$(id -un)"'\AppData\Local\Programs\Ostrakit' \
         'UninstallString="C:\users\'"$(id -un)"'\AppData\Local\Programs\Ostrakit\Uninstall.exe"' \
         'QuietUninstallString="C:\users\'"$(id -un)"'\AppData\Local\Programs\Ostrakit\Uninstall.exe" /S'; do
  got=$(reg_value "${v%%=*}") want=${v#*=}
  [[ ${got,,} == "${want,,}" ]] || fail "Uninstall key ${v%%=*} is $(printf %q "$got"), not ${v#*=}"
done
size=$(reg_value EstimatedSize)
(( size > 0 )) 2>/dev/null || fail "EstimatedSize $size"

# The installed release (the product's addresses, unreachable here) starts
# to its first box: the start gate's network failure.
rm -f "$inst"/*.log
"${wine_run[@]}" "$inst/Ostrakit.exe" >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
expect_box "软件异常" 1 "*网络验证失败*"
expect_exit "$pid" 1
grep -q '远程验证: 配置获取失败' "$inst/update_debug.log" 2>/dev/null || fail "the installed release wrote no gate line"

# The portable copy keeps everything beside itself.
mkdir -p "$prefix/drive_c/Portable"
unzip -q "$dist/Ostrakit-$version-win64.zip" -d "$prefix/drive_c/Portable"
"${wine_run[@]}" "$prefix/drive_c/Portable/Ostrakit/Ostrakit.exe" >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
expect_box "软件异常" 1 "*网络验证失败*"
expect_exit "$pid" 1
[[ -f $prefix/drive_c/Portable/Ostrakit/update_debug.log ]] || fail "the portable copy wrote no log beside itself"

# The silent uninstall: the program, its shortcuts and its key go; the
# tools and posters stay.
"${wine_run[@]}" "$inst/Uninstall.exe" /S || fail "silent uninstall: exit $?"
for _ in $(seq 1 300); do [[ -e $inst/Uninstall.exe ]] || break; sleep 0.1; done
left=$(cd "$inst" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $left == "./posters ./posters/invite.png ./tools ./tools/map_editor ./tools/map_editor/MapMake.exe " ]] ||
  fail "after the silent uninstall the folder holds: $left"
[[ ! -e $start_menu ]] || fail "the Start-menu entry is still there"
[[ ! -e $user_dir/Desktop/Ostrakit.lnk ]] || fail "the desktop shortcut is still there"
"${wine_run[@]}" reg query "$key" >/dev/null 2>&1 && fail "the Uninstall key is still there"

# Uninstalled by hand: it asks before the tools and posters go, and Yes
# removes them too. (The wizard's window title ends in a space; the
# question's does not.)
"${wine_run[@]}" "$setup" /S || fail "silent reinstall: exit $?"
"${wine_run[@]}" "$inst/Uninstall.exe" >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
"${wine_run[@]}" "$closebox" "Ostrakit 卸载 " 1 30000 >/dev/null || fail "no uninstall wizard"
expect_box "Ostrakit 卸载" 6 "是否同时删除下载的工具和保存的海报?*"
for _ in $(seq 1 300); do [[ -e $inst ]] || break; sleep 0.1; done
[[ ! -e $inst ]] || fail "Yes left $(cd "$inst" && find . -mindepth 1 | tr '\n' ' ')"
"${wine_run[@]}" "$closebox" "Ostrakit 卸载 " 1 30000 >/dev/null || fail "no last page of the uninstall wizard"
expect_exit "$pid" 0

if ((failures)); then
  echo "windows-installer: $failures failure(s)" >&2
  exit 1
fi
echo "windows-installer: ok (installer $(stat -c %s "$setup") bytes)"
