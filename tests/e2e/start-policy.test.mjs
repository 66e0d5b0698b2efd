// The start gate of the real shell binary: the remote version policy decides
// whether the process goes on, and with which message and exit code it ends.
//
// Each run uses a copy of the dev build (test hooks on) in a folder of its own,
// so its update log is its own. The configuration server is a node server
// named through OSTRAKIT_TEST_CONF_BASE. Without DISPLAY a message box is
// written to standard error and answers 0 (neither OK nor Yes); the Yes case
// runs under its own Xvfb and presses the button with xdotool. A run that
// passes the gate is stopped right after it with OSTRAKIT_TEST_FAIL=listen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXServer, answerBox, runToExit, run, waitFor, sleep } from './lib/shell.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const shellBin = process.env.OSTRAKIT_BIN || path.join(repoRoot, 'build/dev/bin/ostrakit');

const NETWORK_BOX = '软件异常: 软件异常\n\n网络验证失败,请检查网络后重新打开\n如持续异常请联系技术客服\n';
const KILL_BOX = '软件异常: 软件异常关闭,请联系技术客服\n';
const PASSED = '本地服务启动失败';

let conf;            // {url, reply: {status, body}, requests: []}
let deadUrl;
let tmpRoot;

function startConf() {
  const state = { reply: { status: 200, body: '' }, requests: [] };
  const server = http.createServer((req, res) => {
    state.requests.push(req.url);
    if (!req.url.startsWith('/Verification/gm.txt?t=')) {
      res.writeHead(404).end();
      return;
    }
    Promise.resolve(state.hold?.()).finally(() => {
      res.writeHead(state.reply.status, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(state.reply.body);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ ...state, state, server, url: `http://127.0.0.1:${server.address().port}` })),
  );
}

before(async () => {
  await fs.access(shellBin);
  tmpRoot = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrakit-gate-'));
  conf = await startConf();
  const dead = http.createServer();
  await new Promise((r) => dead.listen(0, '127.0.0.1', r));
  deadUrl = `http://127.0.0.1:${dead.address().port}`;
  await new Promise((r) => dead.close(r));
});

after(async () => {
  await new Promise((r) => conf.server.close(r));
  await fs.rm(tmpRoot, { recursive: true, force: true });
});

let runNo = 0;

// Starts a copy of the shell and waits for its end: {code, stderr, ulog, dir}.
// `fail` names the test failure to take (none when null); `env` adds variables.
async function startShell({ base = conf.url, display, whileRunning, fail = 'listen', env: extra = {} } = {}) {
  const dir = path.join(tmpRoot, `run${++runNo}`);
  await fs.mkdir(path.join(dir, 'home'), { recursive: true });
  const exe = path.join(dir, 'ostrakit');
  await fs.copyFile(shellBin, exe);
  await fs.chmod(exe, 0o755);
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8', // window titles in UTF-8, so xdotool can find the box by its title
    HOME: path.join(dir, 'home'),
    XDG_CONFIG_HOME: path.join(dir, 'home/.config'),
    XDG_DATA_HOME: path.join(dir, 'home/.local/share'),
    XDG_CACHE_HOME: path.join(dir, 'home/.cache'),
    XDG_RUNTIME_DIR: dir,
    OSTRAKIT_TEST_CONF_BASE: base,
    ...extra,
  };
  if (fail) env.OSTRAKIT_TEST_FAIL = fail;
  if (display) env.DISPLAY = display;
  return runToExit(exe, { env, whileRunning });
}

function serve(status, body) {
  conf.state.reply = { status, body };
}

test('a policy that lets this build run: the start goes on past the gate', async () => {
  for (const body of ['', 'open=20261210\n', 'open = 30000000\n', 'update1=20261211\n', 'update1=20261210\nupdate2=http://127.0.0.1:18088/x.exe\n']) {
    serve(200, body);
    const before = conf.state.requests.length;
    const r = await startShell();
    assert.ok(r.stderr.includes(PASSED), `${JSON.stringify(body)}: ${r.stderr}`);
    assert.equal(r.code, 1); // the hook's listener failure, after the gate
    assert.equal(r.ulog.length, 1, r.ulog.join('\n'));
    assert.match(r.ulog[0], /^远程验证: 本地版本=20261210 open检查通过 最低版本=\d+ 更新地址=\S*$/);
    const req = conf.state.requests[before];
    assert.match(req, /^\/Verification\/gm\.txt\?t=\d+$/);
    assert.ok(Math.abs(Number(req.slice(23)) - Date.now() / 1000) < 60);
  }
  serve(200, '');
  const empty = await startShell();
  assert.deepEqual(empty.ulog, ['远程验证: 本地版本=20261210 open检查通过 最低版本=0 更新地址=']);
});

test('open above the build version stops it with exit code 1 and no log line', async () => {
  for (const body of ['open=20261211\n', 'x_reopen=20261211']) {
    serve(200, body);
    const r = await startShell();
    assert.equal(r.code, 1);
    assert.equal(r.stderr, KILL_BOX);
    assert.deepEqual(r.ulog, []);
  }
});

test('an unreadable policy stops the start with the network message and exit code 1', async () => {
  for (const [status, base, reason] of [
    [404, conf.url, 'HTTP 404'],
    [500, conf.url, 'HTTP 500'],
    [200, deadUrl, 'GET ' + deadUrl + '/Verification/gm.txt?t='],
  ]) {
    serve(status, 'open=1\n');
    const r = await startShell({ base });
    assert.equal(r.code, 1, reason);
    assert.equal(r.stderr, NETWORK_BOX);
    assert.equal(r.ulog.length, 1);
    assert.ok(r.ulog[0].startsWith('远程验证: 配置获取失败: ' + reason), r.ulog[0]);
  }
});

test('a forced update that is not accepted ends the process with exit code 0', async () => {
  serve(200, 'update1=1234567890123456789012345\nupdate2=http://127.0.0.1:18088/ostra/Ostrakit.exe \r\n');
  const r = await startShell();
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '发现新版本: 当前版本 V20261210,发现新版本 V9223372036854775807,需要更新到最新版本!\n');
  assert.deepEqual(r.ulog, [
    '远程验证: 本地版本=20261210 open检查通过 最低版本=9223372036854775807 更新地址=http://127.0.0.1:18088/ostra/Ostrakit.exe',
    '远程验证: 触发强制更新到 V9223372036854775807',
    '远程验证: 用户拒绝更新,退出',
  ]);
});

test('a Yes to the update question hands over to the self-update, whose failure is told in its box', async () => {
  const update2 = `${deadUrl}/ostra/Ostrakit.exe`;
  serve(200, `update1=20261211\nupdate2=${update2}\n`);
  // An X server of our own for the boxes that must be answered.
  const x = await startXServer({ width: 1280, height: 1024 });
  try {
    const r = await startShell({
      display: x.display,
      whileRunning: async () => {
        await answerBox(x.display, '发现新版本', 'alt+y'); // the "_Yes" button
        await answerBox(x.display, '更新失败', 'Return');
      },
    });
    assert.equal(r.code, 1);
    assert.deepEqual(r.ulog.slice(0, 3), [
      `远程验证: 本地版本=20261210 open检查通过 最低版本=20261211 更新地址=${update2}`,
      '远程验证: 触发强制更新到 V20261211',
      '远程验证: 用户确认更新,开始下载',
    ]);
    assert.equal(r.ulog.length, 4, r.ulog.join('\n'));
    assert.ok(r.ulog[3].startsWith(`更新: 下载请求失败: GET ${update2}`), r.ulog[3]);
  } finally {
    await x.stop();
  }
});

// The hidden window and its web engine come up while the gate's fetch is out.
// A refusal then must take them away unseen: only the box is ever on screen,
// also when the box stays up longer than a window waits for its page before
// it is shown anyway.
test('a refusal while the web view is being created ends at its box with no window ever shown', async () => {
  const x = await startXServer({ width: 1280, height: 1024 });
  const events = path.join(tmpRoot, `events-${runNo + 1}`);
  const exe = path.join(tmpRoot, `run${runNo + 1}`, 'ostrakit');
  // The policy is held back until the shell has its web process.
  let engineSeen = false;
  const childrenOf = (exe) =>
    run('pgrep', ['-x', '-f', exe])
      .then((pids) => run('ps', ['--ppid', pids.trim().split('\n')[0], '-o', 'comm=']))
      .catch(() => ''); // not started yet, or no children yet
  conf.state.hold = () =>
    waitFor('the shell\'s web process', async () => (engineSeen = /WebKitWebProces/.test(await childrenOf(exe))), {
      timeout: 10000, // the shell's own fetch gives up after 15 s
    }).catch(() => {});
  serve(200, 'open=20261211\n');
  const visibleMain = () =>
    run('xdotool', ['search', '--onlyvisible', '--name', '^Ostrakit$'], { display: x.display }).then(
      (out) => out.trim(),
      () => '',
    );
  try {
    let shownWhileBoxed = 'not looked';
    const r = await startShell({
      display: x.display,
      fail: null,
      env: { OSTRAKIT_TEST_PORT: '0', OSTRAKIT_TEST_EVENTS: events, NO_AT_BRIDGE: '1' },
      whileRunning: async () => {
        await run('xdotool', ['search', '--sync', '--name', '^软件异常$'], { display: x.display, timeout: 30000 });
        await sleep(3500); // past the fallback that shows a page which never tells
        shownWhileBoxed = await visibleMain();
        await answerBox(x.display, '软件异常', 'Return');
      },
    });
    assert.ok(engineSeen, 'the web process was not up while the gate decided');
    assert.equal(r.code, 1, r.stderr);
    assert.deepEqual(r.ulog, []);
    assert.equal(shownWhileBoxed, '', 'the main window was visible beside the box');
    const seen = await fs.readFile(events, 'utf8').catch(() => '');
    assert.doesNotMatch(seen, /^(window-shown|navigate|listening)/m, seen);
  } finally {
    delete conf.state.hold;
    await x.stop();
  }
});
