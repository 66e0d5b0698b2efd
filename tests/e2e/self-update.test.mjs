// The self-update of the real shell binary, end to end on Linux: the
// development servers hold the policy and the new build, the user answers the
// update question with Yes, the shell downloads the build with its progress
// dialog, checks its minisign signature and hands over to the swap script,
// which replaces the executable and starts the new build. Builds without a
// valid signature, and downloads cut short, are refused with a box; the old
// executable stays as it was and still starts.
//
// The new build is a small sh program padded past the 100 KB minimum that
// writes a marker file when it runs. Keys and signatures come from Debian's
// minisign. Each run uses a copy of the dev shell in a folder of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs/promises';
import { existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startXServer, shellBinary, waitFor, sleep, answerBox, runToExit } from './lib/shell.mjs';
import { startDevserver } from '../devserver/devserver.mjs';

const run = promisify(execFile);

let x, dev, tmp, keys, cutServer;
const NEW_BUILD = '#!/bin/sh\necho "new build ran" > "$(dirname "$0")/new-build-ran"\nexit 0\n' + `#${'p'.repeat(120000)}\n`;

async function makeKey(name) {
  const dir = path.join(tmp, name);
  await fs.mkdir(dir);
  await run('minisign', ['-G', '-W', '-f', '-p', path.join(dir, 'key.pub'), '-s', path.join(dir, 'key.sec')]);
  const pub = (await fs.readFile(path.join(dir, 'key.pub'), 'utf8')).split('\n')[1];
  // The trusted comment names the build's version, as the signing step writes it.
  const sign = (file, trusted = 'Ostrakit 20261211') =>
    run('minisign', ['-S', '-s', path.join(dir, 'key.sec'), '-m', file, '-t', trusted]);
  return { dir, pub, sign };
}

// Puts a build on the download server under `name`; `signer` signs it (or not).
async function publish(name, content, signer, trusted) {
  const dir = path.join(dev.dataDir, 'download', 'ostrakit');
  await fs.mkdir(dir, { recursive: true });
  const file = path.join(dir, name);
  await fs.writeFile(file, content);
  await fs.rm(file + '.minisig', { force: true });
  if (signer) await signer.sign(file, trusted);
  return `${dev.url.download}/ostrakit/${name}`;
}

async function policy(text) {
  await fs.writeFile(path.join(dev.dataDir, 'config', 'Verification', 'gm.txt'), text);
}

before(async () => {
  tmp = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrakit-selfupdate-'));
  x = await startXServer({ width: 1280, height: 1024 });
  dev = await startDevserver();
  keys = { ours: await makeKey('ours'), other: await makeKey('other') };
  // A server that declares the whole build and sends half of it.
  cutServer = http.createServer((req, res) => {
    if (req.url.endsWith('.minisig')) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Length': String(NEW_BUILD.length) });
    res.write(NEW_BUILD.slice(0, NEW_BUILD.length / 2), () => res.socket.destroy());
  });
  await new Promise((r) => cutServer.listen(0, '127.0.0.1', r));
});

after(async () => {
  await new Promise((r) => cutServer.close(r));
  await dev?.stop();
  await x?.stop();
  await fs.rm(tmp, { recursive: true, force: true });
});

let runNo = 0;

// A fresh copy of the shell in a folder of its own.
async function sandbox() {
  const dir = path.join(tmp, `run${++runNo}`);
  await fs.mkdir(path.join(dir, 'home'), { recursive: true });
  const exe = path.join(dir, 'ostrakit');
  await fs.copyFile(shellBinary, exe);
  await fs.chmod(exe, 0o755);
  return { dir, exe };
}

// Starts the shell on the test display, answers each box of `answers` in turn
// ([title, key]) and waits for its end: {code, ulog}.
function startShell({ dir, exe }, answers) {
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: x.display,
    HOME: path.join(dir, 'home'),
    XDG_CONFIG_HOME: path.join(dir, 'home/.config'),
    XDG_DATA_HOME: path.join(dir, 'home/.local/share'),
    XDG_CACHE_HOME: path.join(dir, 'home/.cache'),
    XDG_RUNTIME_DIR: dir,
    OSTRAKIT_TEST_CONF_BASE: dev.url.config,
    OSTRAKIT_TEST_UPDATE_KEY: keys.ours.pub,
    OSTRAKIT_TEST_FAIL: 'listen', // a run past the gate stops right after it
  };
  return runToExit(exe, {
    env,
    timeout: 60000,
    whileRunning: async () => {
      for (const [title, key] of answers) await answerBox(x.display, title, key);
    },
  });
}

const ASK = ['发现新版本', 'alt+y'];
const FAILED_BOX = ['更新失败', 'Return'];

test('a signed build replaces the running one and is started', async () => {
  const url = await publish('ostrakit-signed', NEW_BUILD, keys.ours);
  await policy(`open=20261210\nupdate1=20261211\nupdate2=${url}\n`);
  const box = await sandbox();
  const r = await startShell(box, [ASK]);
  assert.equal(r.code, 0, r.ulog.join('\n'));
  assert.deepEqual(r.ulog.filter((l) => l.startsWith('更新:')), [
    `更新: 进度对话框已创建,开始下载(共 ${NEW_BUILD.length} 字节)`,
    `更新: 下载结束 已下载=${NEW_BUILD.length}字节 错误=<nil> 取消=false`,
    '更新: 签名校验通过 Ostrakit 20261211',
    '更新: 一切就绪,2秒后自动替换为新版并重启',
  ]);
  // The script waits 2 seconds, moves the build into place and starts it.
  await waitFor('the new build to run', () => existsSync(path.join(box.dir, 'new-build-ran')), { timeout: 15000 });
  assert.equal(await fs.readFile(box.exe, 'utf8'), NEW_BUILD);
  assert.ok(!existsSync(path.join(box.dir, '.update_new.exe')));
  assert.equal((await fs.stat(box.exe)).mode & 0o777, 0o755);
});

test('unsigned, wrongly signed, old and cut-short builds are refused; the old one stays and still starts', async () => {
  const cases = [
    ['unsigned', await publish('ostrakit-unsigned', NEW_BUILD, null), /^更新: 签名校验失败,已删除临时文件: 签名文件获取失败: HTTP 404$/],
    ['signed by another key', await publish('ostrakit-other', NEW_BUILD, keys.other), /^更新: 签名校验失败,已删除临时文件: 签名密钥与本程序的更新公钥不符$/],
    ['cut short', `http://127.0.0.1:${cutServer.address().port}/ostrakit-cut`, /^更新: 下载失败,已删除临时文件退出$/],
    // Rightly signed, but an old build: no downgrade.
    ['an older signed build', await publish('ostrakit-old', NEW_BUILD, keys.ours, 'Ostrakit 20200101'),
      /^更新: 版本校验失败,已删除临时文件: 签名版本 20200101 低于要求的版本 20261211$/],
  ];
  // A build changed after it was signed.
  const tampered = await publish('ostrakit-tampered', NEW_BUILD, keys.ours);
  await fs.appendFile(path.join(dev.dataDir, 'download', 'ostrakit', 'ostrakit-tampered'), 'x');
  cases.push(['changed after signing', tampered, /^更新: 签名校验失败,已删除临时文件: 签名与新版本文件不符$/]);

  const original = await fs.readFile(shellBinary);
  for (const [name, url, line] of cases) {
    await policy(`update1=20261211\nupdate2=${url}\n`);
    const box = await sandbox();
    const r = await startShell(box, [ASK, FAILED_BOX]);
    assert.equal(r.code, 1, `${name}: ${r.ulog.join('\n')}`);
    assert.ok(r.ulog.some((l) => line.test(l)), `${name}: ${r.ulog.join('\n')}`);
    assert.ok(!existsSync(path.join(box.dir, '.update_new.exe')), name);
    assert.ok((await fs.readFile(box.exe)).equals(original), name);
    await sleep(2500); // no swap script may be waiting to replace it
    assert.ok((await fs.readFile(box.exe)).equals(original), name);

    // The old executable still starts and passes the gate when no update is due.
    await policy('open=20261210\nupdate1=20261210\n');
    const again = await startShell(box, []);
    assert.ok(again.stderr.includes('本地服务启动失败'), `${name}: ${again.stderr}`);
  }
});
