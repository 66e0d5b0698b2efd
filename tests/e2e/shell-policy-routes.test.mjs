// The real shell's /app/tool/check, /app/dlconf and /app/openurl over HTTP,
// with the per-start key. The shell is held at its web-view failure box (under
// an Xvfb of the test's own) and serves meanwhile; its configuration server is
// a node server, its browser a script that records what it was asked to open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startXServer } from './lib/shell.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const shellBin = process.env.OSTRAKIT_BIN || path.join(repoRoot, 'build/dev/bin/ostrakit');
const key = crypto.randomBytes(32).toString('hex');

let dir, xvfb, shell, conf, base;
const confRequests = [];

async function waitFile(p, pattern, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const text = await fs.readFile(p, 'utf8');
      const m = text.match(pattern);
      if (m) return m;
    } catch {}
    if (Date.now() > end) throw new Error(`${p} never matched ${pattern}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  dir = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrakit-routes-'));
  await fs.copyFile(shellBin, path.join(dir, 'ostrakit'));
  await fs.chmod(path.join(dir, 'ostrakit'), 0o755);
  await fs.mkdir(path.join(dir, 'tools/动作编辑器/Main.exe'), { recursive: true });
  await fs.writeFile(path.join(dir, 'tools/动作编辑器/动作编辑器.exe'), 'MZ');
  await fs.writeFile(path.join(dir, 'browser'), `#!/bin/sh\nprintf '%s\\n' "$@" >> "${dir}/opened"\n`, { mode: 0o755 });

  conf = http.createServer((req, res) => {
    confRequests.push(req.url);
    const u = new URL(req.url, 'http://x');
    if (u.pathname === '/Verification/gm.txt') return res.end('open=20261210\n');
    if (u.pathname === '/Verification/' + encodeURIComponent('动作编辑器') + '.txt') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      return res.end('update1=1.0.3\r\nupdate2=http://127.0.0.1:18088/tools/action_editor.zip\r\n');
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => conf.listen(0, '127.0.0.1', r));

  xvfb = await startXServer({ width: 1280, height: 1024 });
  const { display } = xvfb;
  shell = spawn(path.join(dir, 'ostrakit'), [], {
    cwd: dir,
    stdio: 'ignore',
    env: {
      PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: display, HOME: dir, XDG_RUNTIME_DIR: dir,
      XDG_CONFIG_HOME: path.join(dir, '.config'), XDG_DATA_HOME: path.join(dir, '.local/share'), XDG_CACHE_HOME: path.join(dir, '.cache'),
      BROWSER: path.join(dir, 'browser'),
      OSTRAKIT_TEST_KEY: key, OSTRAKIT_TEST_PORT: '0', OSTRAKIT_TEST_FAIL: 'webview',
      OSTRAKIT_TEST_EVENTS: path.join(dir, 'events'),
      OSTRAKIT_TEST_CONF_BASE: `http://127.0.0.1:${conf.address().port}`,
    },
  });
  const [, port] = await waitFile(path.join(dir, 'events'), /^listening (\d+)$/m);
  base = `http://127.0.0.1:${port}`;
});

after(async () => {
  shell?.kill('SIGKILL');
  await xvfb?.stop();
  await new Promise((r) => conf.close(r));
  await fs.rm(dir, { recursive: true, force: true });
});

function get(p, { withKey = true, method = 'GET', body } = {}) {
  return fetch(base + p, { method, body, headers: withKey ? { 'X-Ostrakit-Key': key } : {} });
}

test('/app/tool/check answers installed only for a file inside the shell folder', async () => {
  const check = async (q) => (await get('/app/tool/check?' + q)).text();
  const d = encodeURIComponent('tools/动作编辑器');
  assert.equal(await check(`dir=${d}&exe=${encodeURIComponent('动作编辑器.exe')}`), '{"installed":true}\n');
  assert.equal(await check(`dir=${encodeURIComponent('\\tools\\动作编辑器\\')}&exe=${encodeURIComponent('动作编辑器.exe')}`), '{"installed":true}\n');
  assert.equal(await check(`dir=${d}&exe=Main.exe`), '{"installed":false}\n');
  assert.equal(await check(`dir=${d}/..&exe=x`), '{"installed":false}\n');
  assert.equal(await check(''), '{"installed":false}\n');
  const r = await get('/app/tool/check', { withKey: false });
  assert.equal(r.status, 403);
  const log = await fs.readFile(path.join(dir, 'box_debug.log'), 'utf8');
  assert.ok(log.includes(`工具检测: dir="tools/动作编辑器" exe="动作编辑器.exe" 归位="${dir}/tools/动作编辑器/动作编辑器.exe" 已安装=true\r\n`), log);
});

test('/app/dlconf relays the policy text and answers failures as plain text', async () => {
  const ok = await get('/app/dlconf?name=' + encodeURIComponent('动作编辑器'));
  assert.equal(ok.status, 200);
  assert.equal(ok.headers.get('content-type'), 'text/plain; charset=utf-8');
  assert.equal(ok.headers.get('cache-control'), null);
  assert.equal(await ok.text(), 'update1=1.0.3\r\nupdate2=http://127.0.0.1:18088/tools/action_editor.zip\r\n');
  assert.match(confRequests.at(-1), /^\/Verification\/%E5%8A%A8%E4%BD%9C%E7%BC%96%E8%BE%91%E5%99%A8\.txt\?t=\d+$/);

  const blank = await get('/app/dlconf?name=%20%20');
  assert.equal(blank.status, 400);
  assert.equal(await blank.text(), 'missing name\n');
  const missing = await get('/app/dlconf?name=absent');
  assert.equal(missing.status, 502);
  assert.equal(await missing.text(), '官网配置读取失败\n');
  assert.equal((await get('/app/dlconf?name=x', { withKey: false })).status, 403);
});

test('/app/openurl starts the browser with the address, and refuses other schemes', async () => {
  const post = async (body) => (await get('/app/openurl', { method: 'POST', body })).text();
  assert.equal(await post(JSON.stringify({ url: 'https://example.com/a?b=1&c=2' })), '{"msg":"已打开","ok":true}\n');
  await waitFile(path.join(dir, 'opened'), /^https:\/\/example\.com\/a\?b=1&c=2$/m);
  for (const url of ['HTTP://example.com/', ' http://example.com/', 'ftp://example.com/', ''])
    assert.equal(await post(JSON.stringify({ url })), '{"msg":"参数错误","ok":false}\n');
  assert.equal((await fs.readFile(path.join(dir, 'opened'), 'utf8')).split('\n').filter(Boolean).length, 1);
});
