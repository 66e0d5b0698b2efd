#!/usr/bin/env bash
# Ostrakit.exe under Wine with the test runtime (a stand-in for the web view
# runtime's engine, named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER), asked by
# native curl: every route of the local service answers byte for byte what
# the Linux build answers (the machine's id aside), refusals included. The
# window came up in the order the runtime recorded, /app/win/close ends the
# program with exit code 0, and the logs beside it hold the start-up line and
# the runtime line (CR LF) and the start gate's line (LF). Then the runtime
# found in the fixed folder beside the executable, no runtime at all (the
# installation's question, declined), a named folder without an engine (the
# web-view failure box, exit code 1), and the start gate's own failure and
# update question, and a refusal that meets the window being made. The
# first start also makes the desktop shortcut.
#
#   spine_e2e.sh OSTRAKIT.EXE CLOSEBOX.EXE LINUX-SHELL TEST-RUNTIME-DIR WINE-RUN...
set -euo pipefail

exe=$1 closebox=$2 linux=$3 runtime=$(cd "$4" && pwd)
shift 4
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
# The test runtime carries no code signature; test builds load it with this.
export OSTRAKIT_TEST_UNSIGNED_RUNTIME=1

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

# The start gate reads its policy first: a configuration server that lets
# this build run, for both builds (under /update/ it asks for an update).
conf_port_file="$work/conf-port"
node -e '
  const http = require("http");
  const srv = http.createServer((req, res) => {
    const update = req.url.startsWith("/update/Verification/gm.txt?t=");
    // Under /refuse-late/ it refuses this build, once the runtime log shows
    // the web view being made (or after 10 s).
    const late = req.url.startsWith("/refuse-late/Verification/gm.txt?t=");
    const ok = update || late || req.url.startsWith("/Verification/gm.txt?t=");
    const answer = () => {
      res.writeHead(ok ? 200 : 404, { "Content-Type": "text/plain; charset=utf-8" });
      res.end(!ok ? "" : update ? "update1=20261211\nupdate2=http://127.0.0.1:1/ostra/Ostrakit.exe\n"
                    : late ? "open=20261211\n" : "open=20261210\n");
    };
    if (!late) return answer();
    const until = Date.now() + 10000;
    const poll = () => {
      let log = "";
      try { log = require("fs").readFileSync(process.argv[2], "utf8"); } catch {}
      if (log.includes("controller ") || Date.now() > until) answer();
      else setTimeout(poll, 50);
    };
    poll();
  });
  srv.listen(0, "127.0.0.1", () => require("fs").writeFileSync(process.argv[1], String(srv.address().port)));
' "$conf_port_file" "$work/late-runtime-log" &
pids+=("$!")
for _ in $(seq 1 100); do [[ -s $conf_port_file ]] && break; sleep 0.05; done
export OSTRAKIT_TEST_CONF_BASE="http://127.0.0.1:$(cat "$conf_port_file")"
gate_line="远程验证: 本地版本=20261210 open检查通过 最低版本=0 更新地址="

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
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(winpath "$runtime") OSTRAKIT_FAKE_RUNTIME_LOG=$(winpath "$work/runtime-log") \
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

# runtime_order LOG PORT: the test runtime saw environment → controller →
# settings → script → navigation to our page, in this order.
runtime_order() {
  local want=("environment flag=1 type=1 profile=.*\\Ostrakit\.exe options=none"
              "controller parent=Ostrakit top-level"
              "setting AreDefaultContextMenusEnabled=0"
              "setting AreDevToolsEnabled=0"
              "script .*self\.origin.*"
              "navigate http://127\.0\.0\.1:$2/\?_v=[0-9]+") i=0 line
  for _ in $(seq 1 100); do grep -q '^navigate ' "$1" 2>/dev/null && break; sleep 0.1; done
  while IFS= read -r line; do
    ((i < ${#want[@]})) && [[ $line =~ ^${want[$i]}$ ]] && i=$((i + 1))
  done <"$1"
  ((i == ${#want[@]})) || fail "runtime log: \"${want[$i]}\" missing or out of order: $(cat "$1" 2>&1)"
}
# close_window PORT PID: /app/win/close (inert until the frameless set-up has
# run) until the program ends with exit code 0.
close_window() {
  for _ in $(seq 1 40); do
    curl -sS --max-time 5 --noproxy '*' -H "X-Ostrakit-Key: $key" "http://127.0.0.1:$1/app/win/close" >/dev/null 2>&1 || true
    kill -0 "$2" 2>/dev/null || break
    sleep 0.25
  done
  expect_exit "$2" 0
}

runtime_order "$work/runtime-log" "$wport"
close_window "$wport" "$wpid"
# The update log: the start gate's line, the environment check's (the system
# snapshot, the runtime named by the variable), then the credential store's
# lines of the cred-* cases (lengths and the account only, nothing typed).
mapfile -t upd <"$windir/update_debug.log"
want=("$gate_line"
      "环境: 系统快照 Ostrakit V20261210\(系统[0-9.]* Build [0-9]*,[^)]*\) 管理员=(true|false)"
      "环境: 使用环境变量指定的界面运行组件 Z:.+"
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
# The diagnostic lines end in CR LF: the desktop shortcut made for this
# executable, the start-up line, then the runtime's and the page error's
# (whose order the requests decide).
mapfile -t diag <"$windir/box_debug.log"
cr=$'\r'
want="^$stamp\\.[0-9]{3} 快捷方式: 已创建 \"[^\"]*\\\\\\\\Desktop\\\\\\\\Ostrakit\\.lnk\" → (.+)$cr\$"
if [[ ${diag[0]:-} =~ $want ]]; then
  [[ ${BASH_REMATCH[1]} == "$exe_path" ]] || fail "shortcut line names ${BASH_REMATCH[1]}, not $exe_path"
else
  fail "shortcut line: $(printf %q "${diag[0]:-}")"
fi
diag=("${diag[@]:1}")
want="^$stamp\\.[0-9]{3} 启动: 版本=20261210 架构=amd64 系统=.+ 进程=(.+)$cr\$"
if [[ ${diag[0]:-} =~ $want ]]; then
  [[ ${BASH_REMATCH[1]} == "$exe_path" ]] || fail "start-up line names ${BASH_REMATCH[1]}, not $exe_path"
else
  fail "start-up line: $(printf %q "${diag[0]:-}")"
fi
rt_line="^$stamp\\.[0-9]{3} WebView2: 运行时=免安装版 来源=WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 目录=Z:.*$cr\$"
js_line="^$stamp\\.[0-9]{3} 前端JS异常: boom <b> & 异常 \\(来源: http://127\\.0\\.0\\.1/js/app\\.js:42\\)$cr\$"
[[ ${diag[1]:-} =~ $rt_line || ${diag[2]:-} =~ $rt_line ]] || fail "runtime line: $(printf %q "${diag[1]:-}")"
[[ ${diag[1]:-} =~ $js_line || ${diag[2]:-} =~ $js_line ]] || fail "page error line: $(printf %q "${diag[2]:-}")"
[[ ${#diag[@]} == 3 ]] || fail "diagnostic log has ${#diag[@]} lines"
kill "$lpid" 2>/dev/null || true

# The fixed runtime folder beside the executable, found without the variable.
rm -f "$windir"/*.log "$work/runtime-log" "$work/fixed-events"
fixed="$windir/Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64"
cp -r "$runtime" "$fixed"
: >"$fixed/msedgewebview2.exe"
OSTRAKIT_FAKE_RUNTIME_LOG=$(winpath "$work/runtime-log") OSTRAKIT_TEST_KEY=$key OSTRAKIT_TEST_PORT=0 \
OSTRAKIT_TEST_EVENTS=$(winpath "$work/fixed-events") "${wine_run[@]}" "$windir/Ostrakit.exe" >/dev/null 2>&1 &
xpid=$!
pids+=("$xpid")
if xport=$(listening_port "$work/fixed-events" "$xpid"); then
  runtime_order "$work/runtime-log" "$xport"
  close_window "$xport" "$xpid"
  # The environment check hands the folder to the loader through the variable.
  grep -Eq "^$stamp\.[0-9]{3} WebView2: 运行时=免安装版 来源=(程序目录|WEBVIEW2_BROWSER_EXECUTABLE_FOLDER) 目录=.*\\Microsoft\.WebView2\.FixedVersionRuntime\.109\.0\.1518\.78\.x64" \
    "$windir/box_debug.log" || fail "fixed folder: diagnostic log $(cat -A "$windir/box_debug.log" 2>&1)"
  # The update log names the fixed folder as such, also now that the window
  # was made (through the variable) before the environment check ran.
  grep -Eq "^$stamp 环境: 使用本地免安装界面运行组件 Microsoft\.WebView2\.FixedVersionRuntime\.109\.0\.1518\.78\.x64$" \
    "$windir/update_debug.log" || fail "fixed folder: update log $(cat -A "$windir/update_debug.log" 2>&1)"
else
  fail "fixed folder: Ostrakit.exe never listened"
fi
rm -rf "$fixed"

# failing_start WHAT BOX-TEXT UPDATE-LINE [VAR=VALUE...]: started with those
# variables, the program shows the start failure box with BOX-TEXT, ends with
# exit code 1 and has written UPDATE-LINE to a fresh update log.
failing_start() {
  local what=$1 text=$2 line=$3 pid
  shift 3
  rm -f "$windir"/*.log
  env "$@" "${wine_run[@]}" "$windir/Ostrakit.exe" >/dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  expect_box "启动失败" "$text"
  expect_exit "$pid" 1
  grep -Eqx "$stamp $line" "$windir/update_debug.log" ||
    fail "$what: update log $(cat -A "$windir/update_debug.log" 2>&1)"
}

# No runtime anywhere: the environment check offers the installation; No ends
# the start with the environment's failure box.
rm -f "$windir"/*.log
"${wine_run[@]}" "$windir/Ostrakit.exe" >/dev/null 2>&1 &
npid=$!
pids+=("$npid")
text=$("${wine_run[@]}" "$closebox" "运行环境安装" 7 30000) || fail "no installation question"
[[ $text == *$'检测到缺少以下组件(已装的自动跳过):\n\n'*'  · 界面运行组件 (约 200MB,免安装)'* ]] ||
  fail "installation question: $(printf %q "$text")"
expect_box "启动失败" $'界面引擎初始化失败\n\n运行环境未就绪,程序即将退出'
expect_exit "$npid" 1
grep -Eqx "$stamp 环境: 用户拒绝安装,退出" "$windir/update_debug.log" &&
  grep -Eqx "$stamp 主流程: 运行环境未就绪,退出" "$windir/update_debug.log" ||
  fail "no runtime: update log $(cat -A "$windir/update_debug.log" 2>&1)"
# A named runtime folder without the engine: the web-view failure, and the
# reason in the diagnostic log.
mkdir -p "$work/empty-runtime"
failing_start "no engine" $'界面引擎初始化失败\n\n请重新打开程序,若仍无法启动请联系技术客服' "主流程: WebView2 初始化失败" \
  WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$(winpath "$work/empty-runtime")"
grep -Eq "^$stamp\.[0-9]{3} WebView2: " "$windir/box_debug.log" ||
  fail "no engine: diagnostic log $(cat -A "$windir/box_debug.log" 2>&1)"
# The environment check's failure.
failing_start environment $'界面引擎初始化失败\n\n运行环境未就绪,程序即将退出' "主流程: 运行环境未就绪,退出" \
  OSTRAKIT_TEST_FAIL=environment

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
[[ $(cat "$deep/update_debug.log") =~ ^$stamp\ $gate_line$ ]] || fail "listen: update log $(cat -A "$deep/update_debug.log" 2>&1)"
mapfile -t diag < <(grep -v ' 快捷方式: ' "$deep/box_debug.log")
want="^$stamp\\.[0-9]{3} 启动: .* 进程=(.+)$cr\$"
long_path=$(winpath "$deep/Ostrakit.exe")
if [[ ${diag[0]:-} =~ $want ]]; then
  [[ ${BASH_REMATCH[1]} == "$long_path" ]] || fail "long path: the start-up line names ${BASH_REMATCH[1]}"
else
  fail "long path: start-up line $(printf %q "${diag[0]:-}")"
fi
(( ${#long_path} > 260 )) || fail "the long path is only ${#long_path} characters"

# The start gate: an unreachable configuration server stops the start; a
# forced update is asked, and after a Yes the self-update's failure to reach
# the update address is told in its box before the exit.
rm -f "$windir"/*.log
OSTRAKIT_TEST_CONF_BASE=http://127.0.0.1:1 "${wine_run[@]}" "$windir/Ostrakit.exe" >/dev/null 2>&1 &
gpid=$!
pids+=("$gpid")
expect_box "软件异常" $'软件异常\n\n网络验证失败,请检查网络后重新打开\n如持续异常请联系技术客服'
expect_exit "$gpid" 1
grep -Eq "^$stamp 远程验证: 配置获取失败: GET http://127\.0\.0\.1:1/Verification/gm\.txt\?t=[0-9]+: " "$windir/update_debug.log" ||
  fail "gate: update log $(cat -A "$windir/update_debug.log" 2>&1)"
! grep -q ' 启动: ' "$windir/box_debug.log" 2>/dev/null || fail "gate: the start-up line was written"

rm -f "$windir"/*.log
OSTRAKIT_TEST_CONF_BASE="$OSTRAKIT_TEST_CONF_BASE/update" "${wine_run[@]}" "$windir/Ostrakit.exe" >/dev/null 2>&1 &
upid=$!
pids+=("$upid")
text=$("${wine_run[@]}" "$closebox" "发现新版本" 6 30000) || fail "no update question"
[[ $text == "当前版本 V20261210,发现新版本 V20261211,需要更新到最新版本!" ]] || fail "update question: $(printf %q "$text")"
text=$("${wine_run[@]}" "$closebox" "更新失败" 1 30000) || fail "no update failure box"
[[ $text == $'新版本下载失败,请稍后重试\nGET http://127.0.0.1:1/ostra/Ostrakit.exe: '* ]] || fail "update failure: $(printf %q "$text")"
expect_exit "$upid" 1
mapfile -t ulines < <(sed -E "s/^$stamp //" "$windir/update_debug.log")
[[ ${ulines[2]:-} == "远程验证: 用户确认更新,开始下载" && ${ulines[3]:-} == "更新: 下载请求失败: GET http://127.0.0.1:1/"* &&
   ${#ulines[@]} == 4 ]] ||
  fail "update: update log $(cat -A "$windir/update_debug.log" 2>&1)"

# A refusal while the window and its web view are being made (the runtime
# is there, so they come up while the gate's fetch is out): the box, held up
# past the fallback that shows a page which never tells, is all that is
# ever seen; nothing was navigated.
rm -f "$windir"/*.log
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(winpath "$runtime") OSTRAKIT_FAKE_RUNTIME_LOG=$(winpath "$work/late-runtime-log") \
OSTRAKIT_TEST_PORT=0 OSTRAKIT_TEST_CONF_BASE="$OSTRAKIT_TEST_CONF_BASE/refuse-late" \
  "${wine_run[@]}" "$windir/Ostrakit.exe" >/dev/null 2>&1 &
rpid=$!
pids+=("$rpid")
rc=0
text=$("${wine_run[@]}" "$closebox" "软件异常" 1 30000 3500) || rc=$?
case $rc in
  0) [[ $text == "软件异常关闭,请联系技术客服" ]] || fail "late refusal: box text $(printf %q "$text")" ;;
  4) fail "late refusal: the main window was visible beside the box" ;;
  *) fail "late refusal: no box (closebox exit $rc)" ;;
esac
expect_exit "$rpid" 1
grep -q "^controller parent=Ostrakit top-level" "$work/late-runtime-log" 2>/dev/null ||
  fail "late refusal: the web view was not being made while the gate decided: $(cat "$work/late-runtime-log" 2>&1)"
! grep -q "^navigate" "$work/late-runtime-log" 2>/dev/null || fail "late refusal: the window was navigated"
[[ ! -s $windir/update_debug.log ]] || fail "late refusal: update log $(cat -A "$windir/update_debug.log")"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all checks passed"
