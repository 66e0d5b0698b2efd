// The tool hall end to end: Chromium on the real shell's page, the real shell
// downloading, unpacking and starting tools, and the development servers holding the
// catalogue, the policy texts and the files (every tool is the test tool, which records
// its runs beside itself). The page's fixed backend and download-server addresses (the
// dev build's) are pointed at this run's servers, whose ports the system chose.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, openShellPage, recordToasts } from './lib/harness.mjs';
import { sleep, startDisplay, startShell, waitFor } from './lib/shell.mjs';
import { runDevserver, startDevserver } from '../devserver/devserver.mjs';


let x;
let ds;
let shell;
let browser;
let slow; // a download server that sends its body slowly and without a length
let paced; // a download server that sends a known length slowly and continues a range

before(async () => {
  x = await startDisplay();
  ds = await startDevserver();
  shell = await startShell({
    env: {
      DISPLAY: x.display, MESA_SHADER_CACHE_DISABLE: 'true',
      OSTRAKIT_TEST_CONF_BASE: ds.url.config, OSTRAKIT_TEST_API_BASE: ds.url.backend, OSTRAKIT_TEST_DOWNLOAD_BASE: ds.url.download,
    },
  });
  browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
  slow = await startSlowServer();
  paced = await startPacedServer();
  // The tools' arguments are filled from the stored login.
  const saved = await shell.request('/app/cred/save', { method: 'POST', body: { username: 'gm_demo', password: 'demo12345', remember: true } });
  assert.equal(saved.status, 200);
});

after(async () => {
  await browser?.close();
  await shell?.stop();
  // Tools still running are the shell's children no more; end them by their recorded ids.
  for (const pid of recordedPids()) { try { process.kill(pid, 'SIGTERM'); } catch {} }
  shell?.cleanup();
  await ds?.stop();
  await slow?.close();
  await paced?.close();
  await x?.stop();
});

function recordedPids() {
  const pids = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.runs')) for (const l of fs.readFileSync(p, 'utf8').split('\n').filter(Boolean)) pids.push(JSON.parse(l).pid);
    }
  };
  try { walk(path.join(shell.dir, 'bin', 'tools')); } catch {}
  return pids;
}

function startSlowServer() {
  let released = false;
  let sentBytes = 0;
  const srv = http.createServer((req, res) => {
    // 256 KB chunks 250 ms apart, chunked, so the shell never learns the size; the
    // body ends only after 20 chunks and once the test has released it, so however
    // slowly the test runs, the download is still going when the test needs it to be.
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    let sent = 0;
    const chunk = Buffer.alloc(256 * 1024, 0x41);
    const timer = setInterval(() => {
      if (sent >= 20 && released) {
        clearInterval(timer);
        sentBytes = sent * chunk.length;
        res.end();
      } else {
        res.write(chunk);
        sent++;
      }
    }, 250);
    res.on('close', () => clearInterval(timer));
  });
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${srv.address().port}`,
    release: () => { released = true; },
    sentBytes: () => sentBytes,
    close: () => new Promise((r) => { srv.closeAllConnections(); srv.close(r); }),
  })));
}

// 5 MiB of a known pattern with its length, 128 KiB every 100 ms (about 1.25 MiB/s),
// continuing a "Range: bytes=N-" with a 206.
const PACED_SIZE = 5 * 1024 * 1024;
const pacedBody = Buffer.alloc(PACED_SIZE);
for (let i = 0; i < PACED_SIZE; i++) pacedBody[i] = (i * 7 + (i >> 13)) & 0xff;
function startPacedServer() {
  const ranges = [];
  const srv = http.createServer((req, res) => {
    const m = /^bytes=(\d+)-$/.exec(req.headers.range || '');
    const from = m ? Number(m[1]) : 0;
    ranges.push(req.headers.range || '');
    if (from > 0 && from < PACED_SIZE) {
      res.writeHead(206, { 'Content-Length': PACED_SIZE - from, 'Content-Range': `bytes ${from}-${PACED_SIZE - 1}/${PACED_SIZE}` });
    } else {
      res.writeHead(200, { 'Content-Length': PACED_SIZE });
    }
    let at = from > 0 && from < PACED_SIZE ? from : 0;
    const timer = setInterval(() => {
      const n = Math.min(128 * 1024, PACED_SIZE - at);
      res.write(pacedBody.subarray(at, at + n));
      at += n;
      if (at >= PACED_SIZE) {
        clearInterval(timer);
        res.end();
      }
    }, 100);
    res.on('close', () => clearInterval(timer));
  });
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${srv.address().port}`,
    ranges,
    close: () => new Promise((r) => { srv.closeAllConnections(); srv.close(r); }),
  })));
}

const toolFile = (...parts) => path.join(shell.dir, 'bin', ...parts);
const runsOf = (file) => {
  try { return fs.readFileSync(file + '.runs', 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)); } catch { return []; }
};

// The page of the shell, signed in to the development backend, with the dev build's
// fixed addresses sent to this run's servers. `rewriteDownload(body)` may change a
// download request before the shell gets it.
async function openHall(rewriteDownload = (b) => b) {
  const page = await openShellPage(browser, shell, { viewport: { width: 1280, height: 786 } });
  await page.route('**/app/tool/download', (route) => {
    const body = JSON.parse(route.request().postData());
    body.url = body.url.replace('http://127.0.0.1:18090/tool', ds.url.site + '/tool');
    route.continue({ postData: JSON.stringify(rewriteDownload(body)) });
  });
  const login = await (await fetch(`${ds.url.backend}/api/auth/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: 'gm_demo', password: 'demo12345' }),
  })).json();
  const { token, ...user } = login.data;
  await page.evaluate(([t, u]) => {
    localStorage.setItem('ostra_token', t);
    localStorage.setItem('ostra_user', JSON.stringify(u));
  }, [token, user]);
  await page.evaluate(() => { location.hash = '#/tools'; location.reload(); });
  await page.waitForSelector('.tool-grid .tool-card');
  await page.evaluate(() => {
    window.__texts = {};
    window.__watch = (id) => {
      const list = (window.__texts[id] = []);
      const el = document.getElementById(id);
      list.push(el.textContent);
      new MutationObserver(() => { if (list[list.length - 1] !== el.textContent) list.push(el.textContent); })
        .observe(el, { childList: true, characterData: true, subtree: true });
    };
  });
  await recordToasts(page);
  return page;
}

// Presses a card button; the toasts seen so far are forgotten first.
async function press(page, selector) {
  await page.evaluate(() => { window.__toasts.length = 0; });
  await page.click(selector);
}
const waitToast = (page, text, timeout = 30000) => page.waitForFunction((t) => window.__toasts.some((x) => x[0] === t), text, { timeout });
const lastToast = (page) => page.evaluate(() => window.__toasts[window.__toasts.length - 1]);
const showCategory = async (page, cat) => {
  await page.click(`.cat-tab[data-cat="${cat}"]`);
  await page.waitForSelector(`.cat-tab.active[data-cat="${cat}"]`);
  await page.waitForTimeout(300); // the installed checks of the fresh cards
};

test('a zip tool and a plain tool install from their cards, then start with the stored login', async () => {
  const page = await openHall();
  await page.evaluate(() => window.__watch('tb-map_editor'));
  await press(page, '#tb-map_editor');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  const texts = await page.evaluate(() => window.__texts['tb-map_editor']);
  assert.equal(texts[0], '立即下载');
  assert.equal(texts[1], '连接中...');
  assert.equal(texts[texts.length - 1], '启动');
  assert.ok(texts.slice(2, -1).every((t) => /^(连接下载服务器\.\.\.|下载中 \d+%)$/.test(t)), texts.join(' | '));
  assert.ok(fs.existsSync(toolFile('tools/map_editor/MapMake.exe')));
  assert.ok(fs.existsSync(toolFile('tools/map_editor/data/settings.ini')), 'the archive was unpacked');
  assert.equal(await page.getAttribute('#tb-map_editor', 'class'), 'btn-launch ready');

  await showCategory(page, 'client');
  await press(page, '#tb-magic_anim');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.ok(fs.existsSync(toolFile('tools/magic_anim/魔法动画编辑器.exe')));

  await showCategory(page, 'version');
  await page.waitForSelector('#tb-map_editor.ready');
  await press(page, '#tb-map_editor');
  await waitToast(page, '已启动');
  const runs = await waitFor('the tool to start', () => {
    const r = runsOf(toolFile('tools/map_editor/MapMake.exe'));
    return r.length ? r : null;
  });
  assert.deepEqual(runs[0].args, [], 'map_editor has no argument template');
  await showCategory(page, 'client');
  await press(page, '#tb-ui_editor');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  await press(page, '#tb-ui_editor');
  await waitToast(page, '已启动');
  const ui = await waitFor('ui_editor to start', () => runsOf(toolFile('tools/ui_editor/UI编辑器.exe'))[0]);
  assert.deepEqual(ui.args, ['-u', 'gm_demo', '-p', 'demo12345']);
  assert.equal(ui.cwd, toolFile('tools/ui_editor'));
});

test('the running copy: close it, start another, or cancel', async () => {
  const page = await openHall();
  await showCategory(page, 'version');
  await page.waitForSelector('#tb-map_editor.ready');
  const exe = toolFile('tools/map_editor/MapMake.exe');
  const before = runsOf(exe).length;
  assert.ok(before >= 1, 'started by the first test');
  // The launch gate lets a path pass for 3 s after a start without looking again.
  await sleep(3200);
  const answer = async (selector, toastText) => {
    await press(page, '#tb-map_editor');
    await page.waitForSelector('.cf-modal', { timeout: 15000 });
    assert.equal(await page.textContent('.cf-title'), '工具正在运行');
    await page.click(selector);
    await waitToast(page, toastText, 20000);
  };
  await answer('.cf-cancel', '已取消启动');
  assert.equal(runsOf(exe).length, before);

  await answer('.cf-mid', '已启动');
  await waitFor('a second copy', () => runsOf(exe).length === before + 1);
  await sleep(3200);

  const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
  const running = runsOf(exe).map((r) => r.pid).filter(alive);
  assert.ok(running.length >= 2, 'two copies run');
  await answer('.cf-ok', '已启动');
  await waitFor('the new copy', () => runsOf(exe).length === before + 2);
  await waitFor('the old copies to close', () => running.every((p) => !alive(p)));
});

test('the two-file tool shows (1/2) and (2/2); a missing second file fails with the shell\'s error', async () => {
  const config = path.join(ds.dataDir, 'download/tooltarrowby/FTP/Config.txt');
  const kept = fs.readFileSync(config);
  fs.rmSync(config);
  try {
    const page = await openHall();
    await showCategory(page, 'other');
    await page.evaluate(() => window.__watch('tb-ftp_transfer'));
    await press(page, '#tb-ftp_transfer');
    await page.waitForFunction(() => window.__toasts.length > 0, null, { timeout: 30000 });
    const [text, isErr] = await lastToast(page);
    assert.match(text, /^下载失败\(文件2\/2\): \S/);
    assert.equal(isErr, true);
    const texts = await page.evaluate(() => window.__texts['tb-ftp_transfer']);
    assert.ok(texts.includes('(1/2) 连接中...') && texts.includes('(2/2) 连接中...'), texts.join(' | '));
    assert.equal(texts[texts.length - 1], '立即下载');
    assert.ok(fs.existsSync(toolFile('tools/ftp_transfer/FTPServer.exe')));
    assert.ok(!fs.existsSync(toolFile('tools/ftp_transfer/Config.ini')));
  } finally {
    fs.writeFileSync(config, kept);
  }
  const page = await openHall();
  await showCategory(page, 'other');
  assert.equal(await page.textContent('#tb-ftp_transfer'), '立即下载', 'one file of two is not installed');
  await press(page, '#tb-ftp_transfer');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.equal(fs.readFileSync(toolFile('tools/ftp_transfer/Config.ini'), 'utf8'), kept.toString('utf8'));
});

test('a server without a length counts megabytes; a second press while it runs is refused', async () => {
  const page = await openHall((b) => (b.tool_key === 'char_find' ? { ...b, url: slow.url + '/char_find.exe' } : b));
  await showCategory(page, 'other');
  await page.evaluate(() => window.__watch('tb-char_find'));
  await press(page, '#tb-char_find');
  await page.waitForFunction(() => /^下载中 \d+\.\dMB$/.test(document.getElementById('tb-char_find').textContent), null, { timeout: 15000 });
  // A re-render gives the card a fresh button; the shell refuses the second download.
  await showCategory(page, 'version');
  await showCategory(page, 'other');
  await press(page, '#tb-char_find');
  await waitToast(page, '正在下载中,请稍候');
  assert.deepEqual(await lastToast(page), ['正在下载中,请稍候', true]);
  slow.release();
  await waitFor('the first download to end', () => fs.existsSync(toolFile('tools/char_find/字符查找工具.exe')), { timeout: 20000 });
  assert.ok(slow.sentBytes() >= 20 * 256 * 1024);
  assert.equal(fs.statSync(toolFile('tools/char_find/字符查找工具.exe')).size, slow.sentBytes());
});

test('a damaged main file is downloaded again; the New badge lives from first sight to the next download', async () => {
  // Installed before the hall ever saw it: the badge shows once, until the button is pressed.
  fs.mkdirSync(toolFile('tools/item_editor'), { recursive: true });
  fs.writeFileSync(toolFile('tools/item_editor/物品描述编辑器.exe'), 'not a program', { mode: 0o755 });
  const page = await openHall();
  const badge = () => page.$eval('.tool-new[data-key="item_editor"]', (e) => (e.classList.contains('hidden') ? 'hidden' : e.textContent)).catch(() => 'gone');
  await page.waitForSelector('.tool-new[data-key="item_editor"] .new-badge');
  assert.equal(await page.textContent('#tv-item_editor'), 'v2.5.1');

  // Pressing acknowledges it; the damaged file makes the shell answer corrupt, and the
  // page downloads the tool again.
  await press(page, '#tb-item_editor');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.deepEqual(await page.evaluate(() => window.__toasts[0]), ['工具文件已损坏(可能被杀毒软件误杀),正在自动重新下载修复...', true]);
  assert.equal(await badge(), 'gone');
  assert.notEqual(fs.readFileSync(toolFile('tools/item_editor/物品描述编辑器.exe'), 'utf8').slice(0, 13), 'not a program');

  // A new version on the configuration server brings the badge back, across renders,
  // and the button says so: one press downloads the update from the download server.
  const set = runDevserver(['set-tool-version', '--data', ds.dataDir, 'item_editor', '2.6.0']);
  assert.equal(set.code, 0, set.stderr);
  await showCategory(page, 'client');
  await showCategory(page, 'version');
  await page.waitForSelector('.tool-new[data-key="item_editor"] .new-badge');
  assert.equal(await page.textContent('#tv-item_editor'), 'v2.6.0');
  await page.waitForFunction(() => document.getElementById('tb-item_editor').textContent === '更新到 v2.6.0');
  await showCategory(page, 'client');
  await showCategory(page, 'version');
  await page.waitForSelector('.tool-new[data-key="item_editor"] .new-badge');
  await page.waitForFunction(() => document.getElementById('tb-item_editor').textContent === '更新到 v2.6.0');

  await press(page, '#tb-item_editor');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  await showCategory(page, 'client');
  await showCategory(page, 'version');
  await page.waitForSelector('#tb-item_editor.ready');
  await page.waitForTimeout(300);
  assert.equal(await badge(), 'hidden');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('ostra_tool_ver2')).item_editor), '2.6.0');
});

test('the card menu on the real shell: cancel keeps the part, the next download resumes; repair; uninstall and download again', async () => {
  const page = await openHall((b) => (b.tool_key === 'char_replace' ? { ...b, url: paced.url + '/char_replace.exe' } : b));
  const main = toolFile('tools/char_replace/字符替换器.exe');
  const info = () => page.textContent('.tool-dlinfo[data-key="char_replace"]');
  const more = '.tool-more[data-key="char_replace"]';
  await showCategory(page, 'other');
  await press(page, '#tb-char_replace');
  // The speed and the time left, beside the button's percentage.
  await page.waitForFunction(() => /^\d+(\.\d)? (KB|MB)\/s\n剩余 \d+秒$/.test(document.querySelector('.tool-dlinfo[data-key="char_replace"]').textContent),
    null, { timeout: 15000 });
  assert.match(await page.textContent('#tb-char_replace'), /^下载中 \d+%$/);
  await page.click(more);
  await page.click('.tool-menu-item[data-act="cancel"]');
  await waitToast(page, '已取消下载');
  assert.equal(await page.textContent('#tb-char_replace'), '立即下载');
  assert.equal(await info(), '');
  const part = fs.statSync(toolFile('tools/char_replace/.download_tmp')).size;
  assert.ok(part > 0 && part < PACED_SIZE, String(part));
  assert.ok(fs.existsSync(toolFile('tools/char_replace/.download_tmp.resume')));

  await press(page, '#tb-char_replace');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.match(paced.ranges.at(-1), /^bytes=[1-9]\d*-$/, 'the second download continues the part');
  assert.ok(fs.readFileSync(main).equals(pacedBody));

  // Repair: nothing wrong; then a changed file is downloaded again.
  await page.click(more);
  await page.click('.tool-menu-item[data-act="repair"]');
  await waitToast(page, '无需修复');
  const fd = fs.openSync(main, 'r+');
  fs.writeSync(fd, Buffer.from('XX'), 0, 2, 1000);
  fs.closeSync(fd);
  await page.click(more);
  await page.click('.tool-menu-item[data-act="repair"]');
  await waitToast(page, '修复完成', 30000);
  assert.ok(fs.readFileSync(main).equals(pacedBody));

  // Uninstall, with a file of the user's in the folder; then the card downloads it again.
  fs.writeFileSync(toolFile('tools/char_replace/我的替换规则.txt'), 'mine');
  await page.click(more);
  await page.click('.tool-menu-item[data-act="uninstall"]');
  await page.waitForSelector('.cf-modal');
  assert.match(await page.textContent('.cf-msg'), /确定卸载「字符替换器」\?将删除 tools\/char_replace 中该工具的文件/);
  await page.click('.cf-modal .cf-ok');
  await waitToast(page, '已卸载「字符替换器」,保留了 1 个不属于它的文件');
  assert.equal(fs.existsSync(main), false);
  assert.equal(fs.readFileSync(toolFile('tools/char_replace/我的替换规则.txt'), 'utf8'), 'mine');
  assert.equal(await page.textContent('#tb-char_replace'), '立即下载');
  assert.equal(await page.isVisible(more), false);
  await press(page, '#tb-char_replace');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动', 30000);
  assert.ok(fs.existsSync(main));
  assert.deepEqual(page.jsErrors || [], []);
});
