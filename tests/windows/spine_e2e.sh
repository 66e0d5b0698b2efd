#!/usr/bin/env bash
# Ostrakit.exe under Wine, asked by native curl: every route of the local
# service answers byte for byte what the Linux build answers (the machine's id
# aside), refusals included. Then the program is at its web-view failure: its
# message box is read and closed, it ends with exit code 1, and the logs
# beside it hold the start-up line (CR LF) and the failure line (LF).
#
#   spine_e2e.sh OSTRAKIT.EXE CLOSEBOX.EXE LINUX-SHELL WINE-RUN...
set -euo pipefail

exe=$1 closebox=$2 linux=$3
shift 3
wine_run=("$@")

if [[ -z $linux || ! -x $linux ]]; then
  echo "SKIP: no Linux build to compare with (configure with -DOSTRAKIT_LINUX_SHELL=…)"
  exit 77
fi
if [[ -z ${DISPLAY:-} ]]; then
  echo "SKIP: no DISPLAY (the message boxes need one)"
  exit 77
fi
# Wine turns Unix paths and arguments into UTF-16 through the locale.
export LC_ALL=C.UTF-8

work=$(mktemp -d /tmp/ostrakit-e2e.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

windir="$work/运行 目录"
mkdir -p "$windir" "$work/linux"
cp "$exe" "$windir/Ostrakit.exe"
cp "$linux" "$work/linux/ostrakit"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
key=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')

# listeningPort EVENTS-FILE PID: the port from the "listening" event.
listening_port() {
  for _ in $(seq 1 600); do
    if [[ -f $1 ]] && grep -q '^listening ' "$1"; then
      sed -n 's/^listening \([0-9]*\).*/\1/p' "$1" | head -n1
      return 0
    fi
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The same start-up on both: the test key, a port chosen by the system.
OSTRAKIT_TEST_KEY=$key OSTRAKIT_TEST_PORT=0 OSTRAKIT_TEST_EVENTS=$(winpath "$work/win-events") \
  "${wine_run[@]}" "$windir/Ostrakit.exe" >"$work/win-out" 2>"$work/win-err" &
wpid=$!
pids+=("$wpid")
# The Linux build is held at its own web-view failure box, serving meanwhile.
# Its credential store goes in the work folder, not the user's own.
XDG_CONFIG_HOME="$work/linux-config" \
OSTRAKIT_TEST_KEY=$key OSTRAKIT_TEST_PORT=0 OSTRAKIT_TEST_FAIL=webview OSTRAKIT_TEST_EVENTS="$work/linux-events" \
  "$work/linux/ostrakit" >"$work/linux-out" 2>"$work/linux-err" &
lpid=$!
pids+=("$lpid")

wport=$(listening_port "$work/win-events" "$wpid") || { cat "$work/win-err" >&2; echo "FAIL: Ostrakit.exe never listened" >&2; exit 1; }
lport=$(listening_port "$work/linux-events" "$lpid") || { cat "$work/linux-err" >&2; echo "FAIL: the Linux build never listened" >&2; exit 1; }
echo "Ostrakit.exe on port $wport, Linux build on port $lport"

# request PORT CASE: one request of the table, answered as status, headers, body.
request() {
  local base="http://127.0.0.1:$1" k=(-H "X-Ostrakit-Key: $key")
  local c=(curl -sS -i --max-time 15 --noproxy '*')
  case $2 in
    root) "${c[@]}" "$base/" ;;
    root-query) "${c[@]}" "$base/?_v=1767052800" ;;
    index) "${c[@]}" "$base/index.html?v=20261210" ;;
    missing-file) "${c[@]}" "$base/css/none.css" ;;
    ping) "${c[@]}" "${k[@]}" "$base/app/ping" ;;
    ping-post) "${c[@]}" "${k[@]}" -X POST -H 'Content-Length: 0' -H "Origin: $base" "$base/app/ping" ;;
    version) "${c[@]}" "${k[@]}" "$base/app/version" ;;
    guid) "${c[@]}" "${k[@]}" "$base/app/dev/guid" ;;
    jserr) "${c[@]}" "${k[@]}" -H 'Content-Type: application/json' \
             --data-binary '{"msg":"boom <b> & 异常","url":"http://127.0.0.1/js/app.js","line":42}' "$base/app/jserr" ;;
    jserr-bad) "${c[@]}" "${k[@]}" --data-binary '{"line":"x"}' "$base/app/jserr" ;;
    # The credential store, in this order: forget (whatever an earlier run
    # left), load nothing, a body that does not decode, save, load it back
    # (DPAPI on Windows, the key file on Linux), forget again.
    cred-forget|cred-forget-again) "${c[@]}" "${k[@]}" -H 'Content-Type: application/json' \
             --data-binary '{"username":"gm","password":"x","remember":false}' "$base/app/cred/save" ;;
    cred-load-empty|cred-load) "${c[@]}" "${k[@]}" "$base/app/cred/load" ;;
    cred-save-get) "${c[@]}" "${k[@]}" "$base/app/cred/save" ;;
    cred-save) "${c[@]}" "${k[@]}" -H 'Content-Type: application/json' \
             --data-binary '{"username":"gm<老王>","password":" 密码 pw ","remember":true}' "$base/app/cred/save" ;;
    ping-slash) "${c[@]}" "${k[@]}" "$base/app/ping/" ;;
    unknown) "${c[@]}" "${k[@]}" "$base/app/unknown" ;;
    no-key) "${c[@]}" "$base/app/ping" ;;
    wrong-key) "${c[@]}" -H "X-Ostrakit-Key: ${key%?}0" "$base/app/version" ;;
    foreign-host) "${c[@]}" "${k[@]}" -H "Host: evil.example:${1}" "$base/app/ping" ;;
    localhost-host) "${c[@]}" "${k[@]}" -H "Host: localhost:${1}" "$base/app/ping" ;;
    foreign-origin) "${c[@]}" -H 'Origin: http://127.0.0.1:1' "$base/" ;;
    preflight) "${c[@]}" -X OPTIONS -H "Origin: http://evil.example" \
                 -H 'Access-Control-Request-Headers: x-ostrakit-key' "$base/app/ping" ;;
  esac
}

cases=(root root-query index missing-file ping ping-post version guid jserr jserr-bad
       cred-forget cred-load-empty cred-save-get cred-save cred-load cred-forget-again
       ping-slash unknown no-key wrong-key foreign-host localhost-host foreign-origin preflight)
wguid=$("${wine_run[@]}" reg query 'HKLM\SOFTWARE\Microsoft\Cryptography' /v MachineGuid 2>/dev/null |
        tr -d '\r' | awk '$1 == "MachineGuid" {print $3}')
lguid=$(cat /etc/machine-id 2>/dev/null || true)
for name in "${cases[@]}"; do
  request "$wport" "$name" >"$work/w-$name" || fail "$name: curl to Ostrakit.exe failed"
  request "$lport" "$name" >"$work/l-$name" || fail "$name: curl to the Linux build failed"
  if [[ $name == guid ]]; then
    # Each machine has its own id; everything else must agree.
    [[ $(tail -n1 "$work/w-$name") == "{\"guid\":\"$wguid\"}" ]] || fail "guid: Windows answered $(tail -n1 "$work/w-$name"), registry has $wguid"
    [[ $(tail -n1 "$work/l-$name") == "{\"guid\":\"$lguid\"}" ]] || fail "guid: Linux answered $(tail -n1 "$work/l-$name")"
    sed -i -e "s/$wguid/ID/" -e '/^Content-Length:/d' "$work/w-$name"
    sed -i -e "s/$lguid/ID/" -e '/^Content-Length:/d' "$work/l-$name"
  fi
  if cmp -s "$work/w-$name" "$work/l-$name"; then
    echo "same answer: $name ($(head -n1 "$work/w-$name" | tr -d '\r'))"
  else
    fail "$name: the answers differ"
    diff <(cat -A "$work/l-$name" | head -n 30) <(cat -A "$work/w-$name" | head -n 30) >&2 || true
  fi
done
grep -q '^HTTP/1.1 403' "$work/w-no-key" || fail "no-key was not refused"
[[ $(tail -n1 "$work/w-cred-load") == '{"password":" 密码 pw ","username":"gm\u003c老王\u003e"}' ]] ||
  fail "cred-load: Windows answered $(tail -n1 "$work/w-cred-load")"
grep -q '^HTTP/1.1 404' "$work/w-ping-slash" || fail "ping-slash was not the root's 404"
grep -qi '^Cache-Control: no-store' "$work/w-ping-slash" || fail "ping-slash has no Cache-Control"

# expect_box TITLE TEXT: reads the box, answers OK.
expect_box() {
  local text
  text=$("${wine_run[@]}" "$closebox" "$1" 1 30000) || { fail "no message box titled $1"; return; }
  [[ $text == "$2" ]] || fail "box text: $(printf %q "$text")"
}
# expect_exit PID CODE: waits up to 30 s for the process to end with CODE.
expect_exit() {
  for _ in $(seq 1 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    fail "process still running"
    return
  fi
  local rc=0
  wait "$1" || rc=$?
  [[ $rc == "$2" ]] || fail "exit code $rc, expected $2"
}

stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
exe_path=$(winpath "$windir/Ostrakit.exe")
expect_box "启动失败" $'界面引擎初始化失败\n\n请重新打开程序,若仍无法启动请联系技术客服'
expect_exit "$wpid" 1
# The update log: the failure line (the box then held the program while it
# served), then the credential store's lines of the cred-* cases (lengths and
# the account only, nothing typed).
mapfile -t upd <"$windir/update_debug.log"
want=("主流程: WebView2 初始化失败"
      "凭证: 未勾选记住或密码为空,删除已存凭证"
      "凭证: 文件不存在或读取失败\(可能被清理软件删除\): open C:.*.Ostrakit.cred\.json: .+"
      "凭证: 保存\(账户=[^ ]+ 管理员=(true|false) 用户名长度=10 密码长度=11\)"
      "凭证: 已加密保存\(密文[0-9]+字节\)"
      "凭证: 读取成功\(账户=[^ ]+ 用户名长度=10 密码长度=11\)"
      "凭证: 未勾选记住或密码为空,删除已存凭证")
if [[ ${#upd[@]} != "${#want[@]}" ]]; then
  fail "update log: $(cat -A "$windir/update_debug.log" 2>&1)"
else
  for i in "${!want[@]}"; do
    [[ ${upd[$i]} =~ ^$stamp\ ${want[$i]}$ ]] || fail "update log line $((i + 1)): $(printf %q "${upd[$i]}")"
  done
fi
# Both diagnostic lines end in CR LF.
mapfile -t diag <"$windir/box_debug.log"
cr=$'\r'
want="^$stamp\\.[0-9]{3} 启动: 版本=20261210 架构=amd64 系统=.+ 进程=(.+)$cr\$"
if [[ ${diag[0]:-} =~ $want ]]; then
  [[ ${BASH_REMATCH[1]} == "$exe_path" ]] || fail "start-up line names ${BASH_REMATCH[1]}, not $exe_path"
else
  fail "start-up line: $(printf %q "${diag[0]:-}")"
fi
want="^$stamp\\.[0-9]{3} 前端JS异常: boom <b> & 异常 \\(来源: http://127\\.0\\.0\\.1/js/app\\.js:42\\)$cr\$"
[[ ${diag[1]:-} =~ $want ]] || fail "page error line: $(printf %q "${diag[1]:-}")"
[[ ${#diag[@]} == 2 ]] || fail "diagnostic log has ${#diag[@]} lines"
kill "$lpid" 2>/dev/null || true

# The other failure paths of the start-up, each with a fresh pair of logs.
rm -f "$windir"/*.log
OSTRAKIT_TEST_FAIL=environment "${wine_run[@]}" "$windir/Ostrakit.exe" >/dev/null 2>&1 &
epid=$!
pids+=("$epid")
expect_box "启动失败" $'界面引擎初始化失败\n\n运行环境未就绪,程序即将退出'
expect_exit "$epid" 1
grep -Eqx "$stamp 主流程: 运行环境未就绪,退出" "$windir/update_debug.log" ||
  fail "environment: update log $(cat -A "$windir/update_debug.log" 2>&1)"

# The listener failure, from a folder whose path is longer than MAX_PATH (the
# executable's path is read with a growing buffer).
deep="$work"
for i in 1 2 3 4 5 6; do deep="$deep/很长的文件夹名字-$i-abcdefghijklmnopqrstuvwxyz"; done
mkdir -p "$deep"
cp "$exe" "$deep/Ostrakit.exe"
OSTRAKIT_TEST_FAIL=listen "${wine_run[@]}" "$deep/Ostrakit.exe" >/dev/null 2>"$work/listen-err" &
fpid=$!
pids+=("$fpid")
expect_exit "$fpid" 1  # no box holds it up
[[ $(cat "$work/listen-err") == "本地服务启动失败: listen tcp 127.0.0.1:0: test failure" ]] ||
  fail "listen: standard error $(cat -A "$work/listen-err")"
[[ ! -e $deep/update_debug.log ]] || fail "listen: the update log was written"
mapfile -t diag <"$deep/box_debug.log"
want="^$stamp\\.[0-9]{3} 启动: .* 进程=(.+)$cr\$"
long_path=$(winpath "$deep/Ostrakit.exe")
if [[ ${diag[0]:-} =~ $want ]]; then
  [[ ${BASH_REMATCH[1]} == "$long_path" ]] || fail "long path: the start-up line names ${BASH_REMATCH[1]}"
else
  fail "long path: start-up line $(printf %q "${diag[0]:-}")"
fi
(( ${#long_path} > 260 )) || fail "the long path is only ${#long_path} characters"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all checks passed"
