// The whole road of a tool through the real shell and the development
// servers: the policy text, the download with its progress, the installed
// check, the launch with the remembered login, the running copy found and
// closed, the update of a running tool, a two-file tool and a damaged one.
// The shell is held at its web-view failure box (under an Xvfb of the test's
// own) and serves meanwhile; the tools are the project's test tool.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startXServer, waitFor, sleep } from './lib/shell.mjs';
import { startDevserver } from '../devserver/devserver.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const shellBin = process.env.OSTRAKIT_BIN || path.join(repoRoot, 'build/dev/bin/ostrakit');
const key = crypto.randomBytes(32).toString('hex');

let dir, xvfb, shell, ds, base;

async function waitFile(p, pattern, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const m = (await fs.readFile(p, 'utf8')).match(pattern);
      if (m) return m;
    } catch {}
    if (Date.now() > end) throw new Error(`${p} never matched ${pattern}`);
    await sleep(50);
  }
}

before(async () => {
  dir = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrakit-tools-'));
  await fs.copyFile(shellBin, path.join(dir, 'ostrakit'));
  await fs.chmod(path.join(dir, 'ostrakit'), 0o755);
  ds = await startDevserver();
  xvfb = await startXServer({ width: 1280, height: 1024 });
  const home = path.join(dir, 'home');
  shell = spawn(path.join(dir, 'ostrakit'), [], {
    cwd: dir,
    stdio: 'ignore',
    env: {
      PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: xvfb.display, HOME: home, XDG_RUNTIME_DIR: dir,
      XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      OSTRAKIT_TEST_KEY: key, OSTRAKIT_TEST_PORT: '0', OSTRAKIT_TEST_FAIL: 'webview',
      OSTRAKIT_TEST_EVENTS: path.join(dir, 'events'),
      OSTRAKIT_TEST_CONF_BASE: ds.url.config,
    },
  });
  const [, port] = await waitFile(path.join(dir, 'events'), /^listening (\d+)$/m);
  base = `http://127.0.0.1:${port}`;
});

after(async () => {
  // Tools still running from the tests end with them.
  for (const runs of await runFiles()) for (const r of runs) { try { process.kill(r.pid, 'SIGKILL'); } catch {} }
  shell?.kill('SIGKILL');
  await xvfb?.stop();
  await ds?.stop();
  await fs.rm(dir, { recursive: true, force: true });
});

async function runFiles() {
  const out = [];
  const walk = async (d) => {
    for (const e of await fs.readdir(d, { withFileTypes: true }).catch(() => [])) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) await walk(p);
      else if (p.endsWith('.runs')) out.push(await runsOf(p.slice(0, -5)));
    }
  };
  await walk(path.join(dir, 'tools'));
  return out;
}

// Whether the process still runs (an ended one that nobody reaped does not).
async function alive(pid) {
  const stat = await fs.readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
  return stat !== '' && !/\) [ZX] /.test(stat);
}

async function runsOf(exe) {
  const text = await fs.readFile(exe + '.runs', 'utf8').catch(() => '');
  return text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

async function call(route, body) {
  const r = await fetch(base + route, {
    method: body === undefined ? 'GET' : 'POST',
    body: body === undefined ? undefined : JSON.stringify(body),
    headers: { 'X-Ostrakit-Key': key, 'Content-Type': 'application/json' },
  });
  assert.equal(r.status, 200);
  return r.json();
}

async function update2(conf) {
  const text = await (await fetch(`${base}/app/dlconf?name=${encodeURIComponent(conf)}`, { headers: { 'X-Ostrakit-Key': key } })).text();
  return text.match(/^update2=(.*)$/m)[1].trim();
}

async function download(body) {
  assert.deepEqual(await call('/app/tool/download', body), { ok: true });
  let last;
  await waitFor('the download to end', async () => {
    last = await call(`/app/tool/dlprogress?tool_key=${encodeURIComponent(body.tool_key)}`);
    return last.downloading === false;
  }, { timeout: 30000 });
  return last;
}

const mapTool = { tool_key: 'map_editor', install_dir: 'tools/map_editor', exe_path: 'MapMake.exe' };
const mapExe = () => path.join(dir, 'tools/map_editor/MapMake.exe');
const launchMap = (action, args_template = '-u {username} -p {password}') =>
  call('/app/tool/launch', { dir: mapTool.install_dir, exe: mapTool.exe_path, args_template, name: '地图编辑器', action });

test('a zipped tool is downloaded, installed and started with the remembered login', async () => {
  assert.deepEqual(await call('/app/tool/dlprogress?tool_key=map_editor'), { known: false });
  const url = await update2('mapmake');
  const done = await download({ ...mapTool, url });
  assert.equal(done.done, true, JSON.stringify(done));
  assert.equal(done.error, '');
  assert.equal(done.percent, 100);
  assert.equal(done.written, done.total);
  assert.deepEqual(await call(`/app/tool/check?dir=${mapTool.install_dir}&exe=${mapTool.exe_path}`), { installed: true });
  await fs.access(path.join(dir, 'tools/map_editor/data/settings.ini'));

  assert.deepEqual(await call('/app/cred/save', { username: 'gm_demo', password: 'demo 12345', remember: true }), { ok: true });
  assert.deepEqual(await launchMap(''), { ok: true, msg: '已启动' });
  const [run] = await waitFor('the tool to start', async () => (await runsOf(mapExe())).at(0) && runsOf(mapExe()));
  assert.deepEqual(run.args, ['-u', 'gm_demo', '-p', 'demo', '12345']);
  assert.equal(run.cwd, path.join(dir, 'tools/map_editor'));
  const log = await fs.readFile(path.join(dir, 'box_debug.log'), 'utf8');
  assert.ok(log.includes(`启动工具: "${mapExe()}" 参数个数=5 工作目录="${path.join(dir, 'tools/map_editor')}"`), log);
  assert.ok(!log.includes('demo 12345') && !log.includes('gm_demo'));
});

test('a running copy is reported after the gate\'s 3 s, closed on request, and guards its update', async () => {
  await sleep(3100);
  assert.deepEqual(await launchMap(''), { ok: false, running: true, msg: '工具正在运行' });
  const before = (await runsOf(mapExe())).length;
  const url = await update2('mapmake');
  assert.deepEqual(await call('/app/tool/download', { ...mapTool, url, is_update: true }),
    { ok: false, running: true, msg: '工具正在运行' });

  assert.deepEqual(await launchMap('close'), { ok: true, msg: '已启动' });
  const runs = await waitFor('the new copy', async () => { const r = await runsOf(mapExe()); return r.length > before && r; });
  assert.equal(await alive(runs[0].pid), false);  // the first copy closed
  const log = await fs.readFile(path.join(dir, 'box_debug.log'), 'utf8');
  assert.ok(log.includes(`启动工具: 请求实例 ${runs[0].pid} 关闭(已向 1 个窗口发送关闭消息)`), log);
  assert.ok(log.includes('启动工具: 运行中的实例已全部关闭'));

  // Forced: the running copy is ended and the tool replaced.
  const done = await download({ ...mapTool, url, is_update: true, force: true });
  assert.equal(done.done, true, JSON.stringify(done));
  assert.equal(await alive(runs.at(-1).pid), false);
});

test('a two-file tool arrives file by file, and a damaged tool asks to be downloaded again', async () => {
  const files = { tool_key: 'ftp_transfer', install_dir: 'tools/ftp_transfer' };
  for (const name of ['FTPServer.exe', 'Config.txt']) {
    const done = await download({ ...files, exe_path: name, url: `${ds.url.download}/tooltarrowby/FTP/${name}` });
    assert.equal(done.done, true, JSON.stringify(done));
    assert.deepEqual(await call(`/app/tool/check?dir=${files.install_dir}&exe=${name}`), { installed: true });
  }

  const damaged = { tool_key: 'res_calc', install_dir: 'tools/res_calc', exe_path: '素材计算工具.exe' };
  const done = await download({ ...damaged, url: await update2('素材计算工具') });
  assert.equal(done.done, true, JSON.stringify(done));
  assert.deepEqual(await call('/app/tool/launch', { dir: damaged.install_dir, exe: damaged.exe_path, args_template: '', action: '' }),
    { ok: false, corrupt: true, msg: '工具文件已损坏,请重新下载' });

  const missing = await download({ ...damaged, tool_key: 'gone', url: `${ds.url.download}/tools/nothing-here.exe` });
  assert.equal(missing.error, '下载失败 HTTP 404');
});
