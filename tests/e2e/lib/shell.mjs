// Starts the real shell binary for a test, isolated in a folder of its own:
// the executable is copied there (its logs land beside it) and HOME and the
// XDG folders point inside, so profiles, credentials and logs never mix.
import { spawn, execFile, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const shellBinary = process.env.OSTRAKIT_SHELL ?? path.join(repoRoot, 'build/dev/bin/ostrakit');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, { timeout = 15000, every = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

// OSTRAKIT_KEEP_SANDBOXES=DIR (the full test run): sandboxes are made in DIR
// and kept after their test, without the program copy, with the per-start
// keys their shells got in test-keys.txt, for the scan for secrets
// (scripts/scan-secrets.mjs) to read what the shells wrote.
const keepRoot = process.env.OSTRAKIT_KEEP_SANDBOXES;

// A folder for one shell: bin/ostrakit, home/, and the events file.
export function makeSandbox(name = 'shell') {
  if (keepRoot) fs.mkdirSync(keepRoot, { recursive: true });
  const dir = fs.mkdtempSync(path.join(keepRoot ?? os.tmpdir(), `ostrakit-${name}-`));
  fs.mkdirSync(path.join(dir, 'bin'));
  fs.mkdirSync(path.join(dir, 'home'));
  fs.copyFileSync(shellBinary, path.join(dir, 'bin', 'ostrakit'));
  fs.chmodSync(path.join(dir, 'bin', 'ostrakit'), 0o755);
  return dir;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = http.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// The start gate reads /Verification/gm.txt from the configuration server
// before anything else. Unless a test names its own (env
// OSTRAKIT_TEST_CONF_BASE), every shell gets this one, whose empty policy lets
// the build run; the gate then writes one update-log line, GATE_LINE.
export const GATE_LINE = '远程验证: 本地版本=20261210 open检查通过 最低版本=0 更新地址=';
let confBase = null;
function defaultConfBase() {
  if (!confBase) {
    confBase = new Promise((resolve) => {
      const srv = http.createServer((req, res) => {
        const ok = req.url.startsWith('/Verification/gm.txt?t=');
        res.writeHead(ok ? 200 : 404, { 'Content-Type': 'text/plain; charset=utf-8' });
        res.end();
      });
      srv.listen(0, '127.0.0.1', () => {
        srv.unref();
        resolve(`http://127.0.0.1:${srv.address().port}`);
      });
    });
  }
  return confBase;
}

// Removes a sandbox a test made itself (kept, without the program copy, in
// the full run; see OSTRAKIT_KEEP_SANDBOXES).
export function removeSandbox(dir) {
  const what = keepRoot ? path.join(dir, 'bin', 'ostrakit') : dir;
  fs.rmSync(what, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// Starts the shell. Options: sandbox (folder from makeSandbox), env (extra
// variables), port (preferred port; default 0 = system-chosen), script (test
// script run in the page once its DOM has loaded), wait (default true: wait
// for "listening").
export async function startShell(opts = {}) {
  const dir = opts.sandbox ?? makeSandbox();
  const home = path.join(dir, 'home');
  const key = opts.key ?? randomBytes(32).toString('hex');
  const events = path.join(dir, `events-${Date.now()}-${Math.random().toString(16).slice(2)}.txt`);
  if (keepRoot) fs.appendFileSync(path.join(dir, 'test-keys.txt'), `${key}\n`);
  // The user's browser is a script that writes down what it was given: a link
  // pressed in a test never starts a real browser on the machine.
  const browserLog = path.join(dir, 'browser-opened.txt');
  const browser = path.join(dir, 'browser');
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${browserLog}'\n`, { mode: 0o755 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    NO_AT_BRIDGE: '1',
    BROWSER: browser,
    OSTRAKIT_TEST_KEY: key,
    OSTRAKIT_TEST_PORT: String(opts.port ?? 0),
    OSTRAKIT_TEST_EVENTS: events,
    OSTRAKIT_TEST_CONF_BASE: await defaultConfBase(),
    // Never the dev build's own backend (a running scripts/run-dev.sh has it):
    // the stand-in answers nothing but the gate's file.
    OSTRAKIT_TEST_API_BASE: await defaultConfBase(),
    ...(opts.script ? { OSTRAKIT_TEST_SCRIPT: opts.script } : {}),
    ...opts.env,
  };
  const started = Date.now();
  const proc = spawn(path.join(dir, 'bin', 'ostrakit'), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  proc.stdout.on('data', () => {});
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const shell = {
    proc, dir, home, key, started, exited,
    // What the shell gave the user's browser, one line per opening, in order.
    browserOpened() {
      try { return fs.readFileSync(browserLog, 'utf8').split('\n').filter(Boolean); } catch { return []; }
    },
    get stderr() { return stderr; },
    port: 0,
    events() {
      try { return fs.readFileSync(events, 'utf8').split('\n').filter(Boolean); } catch { return []; }
    },
    async waitEvent(prefix, timeout = 20000) {
      return waitFor(`event "${prefix}"`, () => this.events().find((l) => l.startsWith(prefix)), { timeout });
    },
    file(name) { return path.join(dir, 'bin', name); },
    readLog(name) {
      try { return fs.readFileSync(this.file(name), 'utf8'); } catch { return ''; }
    },
    // A request to the shell; withKey adds X-Ostrakit-Key.
    request(pathname, { method = 'GET', headers = {}, body, withKey = true } = {}) {
      const h = { ...headers };
      if (withKey) h['X-Ostrakit-Key'] = key;
      return rawRequest({ port: this.port, path: pathname, method, headers: h, body });
    },
    // Ends the shell and waits for the web engine's helper processes too, so
    // nothing writes into the folder afterwards.
    async stop(signal = 'SIGTERM') {
      const helpers = childPids(proc.pid);
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      const r = await Promise.race([exited, sleep(5000).then(() => null)]);
      if (!r) { proc.kill('SIGKILL'); await exited; }
      await waitFor('the web engine to end', () => helpers.every((p) => !alive(p)), { timeout: 5000 })
        .catch(() => helpers.forEach((p) => { try { process.kill(p, 'SIGKILL'); } catch {} }));
    },
    // The web engine's helper processes may still be writing caches for a moment.
    cleanup() { removeSandbox(dir); },
  };
  if (opts.wait !== false) {
    const line = await Promise.race([
      shell.waitEvent('listening '),
      exited.then((r) => { throw new Error(`shell exited early (${JSON.stringify(r)}): ${stderr}`); }),
    ]);
    shell.port = Number(line.split(' ')[1]);
  }
  return shell;
}

function childPids(pid) {
  try { return x('pgrep', ['-P', String(pid)]).split('\n').filter(Boolean).map(Number); } catch { return []; }
}

function alive(pid) {
  try { process.kill(pid, 0); return true; } catch { return false; }
}

// One HTTP request with exact control of the headers (Host included); answers
// status, headers and the body as a Buffer.
export function rawRequest({ port, path: p, method = 'GET', headers = {}, body, host = '127.0.0.1' }) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    const h = { Host: `127.0.0.1:${port}`, ...headers };
    if (data) h['Content-Length'] = data.length;
    const req = http.request({ host, port, path: p, method, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    // A shell that never answers fails the request instead of hanging the test.
    req.setTimeout(60000, () => req.destroy(new Error(`no answer to ${method} ${p} in 60 s`)));
    if (data) req.write(data);
    req.end();
  });
}

// X11 helpers (xdotool, xwininfo, xprop under the test display).
export function x(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
}

export function windowsOf(pid, name) {
  try {
    return x('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', name]).split('\n').filter(Boolean);
  } catch { return []; }
}

export function windowsNamed(name) {
  try { return x('xdotool', ['search', '--onlyvisible', '--name', name]).split('\n').filter(Boolean); } catch { return []; }
}

// The outer rectangle of a top-level window: its client area plus the frame
// the window manager drew around it.
export function outerGeometry(win) {
  const info = x('xwininfo', ['-id', win]);
  const num = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  let [l, r, t, b] = [0, 0, 0, 0];
  try {
    const ext = x('xprop', ['-id', win, '_NET_FRAME_EXTENTS']).match(/=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/);
    if (ext) [l, r, t, b] = ext.slice(1).map(Number);
  } catch {}
  return {
    x: num('Absolute upper-left X') - l,
    y: num('Absolute upper-left Y') - t,
    width: num('Width') + l + r,
    height: num('Height') + t + b,
  };
}

export function screenSize() {
  const m = x('xdpyinfo', []).match(/dimensions:\s+(\d+)x(\d+)/);
  return { width: Number(m[1]), height: Number(m[2]) };
}

// ---------- a display of its own, and the window's pointer input ----------
//
//   const d = await startDisplay();            // Xvfb + openbox on a free display
//   const shell = await startShell({ env: { DISPLAY: d.display } });
//   const wid = await findWindow({ pid: shell.proc.pid, display: d.display });
//   const g = await geometry(wid, d.display);  // { x, y, width, height, mapped }

export const artifactsDir = path.join(repoRoot, 'tests/artifacts');

// Runs an X tool on `display` and resolves its standard output as text.
export function run(file, args, { display, timeout = 15000 } = {}) {
  const env = { ...process.env };
  if (display) env.DISPLAY = display;
  return new Promise((resolve, reject) => {
    execFile(file, args.map(String), { env, timeout, encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) {
        err.message += `\n${stderr}`;
        reject(err);
      } else resolve(stdout);
    });
  });
}

// Ends a child: SIGTERM, then SIGKILL after 5 s, and resolves once it has gone.
async function endChild(proc, exited) {
  if (proc.exitCode === null && proc.signalCode === null) {
    proc.kill('SIGTERM');
    if (!(await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]))) proc.kill('SIGKILL');
  }
  await exited;
}

// A private Xvfb; the server picks a free display number. stop() resolves only once
// the server has gone: one still shutting down while the next test starts its own
// would leave the number's lock and sockets to two servers.
export async function startXServer({ width = 1920, height = 1080 } = {}) {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errText = '';
  proc.stderr.on('data', (d) => (errText += d));
  const exited = new Promise((r) => proc.once('exit', r));
  const number = await new Promise((resolve, reject) => {
    let out = '';
    const late = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error(`Xvfb named no display in 10 s: ${errText}`)); }, 10000);
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) { clearTimeout(late); resolve(out.trim()); }
    });
    exited.then(() => { clearTimeout(late); reject(new Error(`Xvfb ended: ${errText}`)); });
  });
  return { display: `:${number}`, width, height, stop: () => endChild(proc, exited) };
}

// openbox on `display`, ready once it has claimed the root window. Right after
// Xvfb has named its display, openbox sometimes fails to open it ("Failed to open
// the display"); it is started again, up to three times. The error of the last
// try carries what openbox printed.
async function startWindowManager(display) {
  for (let attempt = 1; ; attempt++) {
    const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    for (const s of [wm.stdout, wm.stderr]) s.on('data', (d) => (output += d));
    let ended = null;
    const exited = new Promise((r) => wm.once('exit', (code, signal) => { ended = signal ?? `exit code ${code}`; r(); }));
    try {
      await waitFor(`openbox on ${display}`, async () => {
        if (ended) throw new Error(`openbox on ${display} ended (${ended})`);
        return /window id #/.test(await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { display }).catch(() => ''));
      });
      return { stop: () => endChild(wm, exited) };
    } catch (e) {
      const endedEarly = ended !== null; // before it is ended here
      await endChild(wm, exited);
      if (!endedEarly || attempt === 3) {
        e.message += `; it printed: ${output.trim() || 'nothing'}`;
        throw e;
      }
      await sleep(200 * attempt);
    }
  }
}

// A private X server with openbox on it, so that maximise, minimise and the window
// manager's move and size loops work, and tests that move the pointer do not
// disturb each other.
export async function startDisplay(options = {}) {
  const x = await startXServer(options);
  let wm;
  try {
    wm = await startWindowManager(x.display);
  } catch (e) {
    await x.stop();
    throw e;
  }
  return {
    display: x.display,
    width: x.width,
    height: x.height,
    async stop() {
      await wm.stop();
      await x.stop();
    },
  };
}

// The id of the first visible top-level window of a process, or with a title.
export async function findWindow({ pid, title, display, timeout = 10000 }) {
  const args = ['search', '--onlyvisible'];
  if (pid) args.push('--pid', pid);
  if (title) args.push('--name', title);
  return waitFor(`the window of ${pid || title}`, async () =>
    (await run('xdotool', args, { display }).catch(() => '')).split('\n').filter(Boolean)[0], { timeout });
}

// The window's outer rectangle on the screen (frame included, if any) and whether it
// is mapped.
export async function geometry(wid, display) {
  const out = await run('xwininfo', ['-id', wid, '-frame'], { display });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  return {
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    mapped: /Map State:\s+IsViewable/.test(out),
  };
}

// The window's _NET_WM_STATE atoms without their prefix: ['MAXIMIZED_VERT', 'HIDDEN', ...].
export async function windowState(wid, display) {
  const out = await run('xprop', ['-id', wid, '_NET_WM_STATE'], { display });
  return [...out.matchAll(/_NET_WM_STATE_([A-Z_]+)/g)].map((m) => m[1]);
}

export function windowProperty(wid, name, display) {
  return run('xprop', ['-id', wid, name], { display });
}

// xdotool with the given arguments on the display.
export function xdo(display, ...args) {
  return run('xdotool', args, { display });
}

// Saves a PNG of the window, or of a region inside it ({ x, y, width, height }).
export async function screenshot(wid, file, display, region) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const args = ['-window', wid];
  if (region) args.push('-crop', `${region.width}x${region.height}+${region.x}+${region.y}`);
  args.push(file);
  await run('import', args, { display });
  return file;
}

// Waits for the message box titled exactly `title` on `display`, focuses it
// and presses `key` (e.g. 'alt+y' for the "_Yes" button, 'Return' for OK).
export async function answerBox(display, title, key, { timeout = 30000 } = {}) {
  const win = (await run('xdotool', ['search', '--sync', '--name', `^${title}$`], { display, timeout })).trim().split('\n')[0];
  await run('xdotool', ['windowfocus', '--sync', win], { display });
  await run('xdotool', ['key', '--clearmodifiers', key], { display });
}

// Runs the shell at `exe` (with `env` as its whole environment) until it ends
// by itself, as it does at the start-up gates; `whileRunning` runs meanwhile.
// Resolves {code, stderr, ulog}, ulog being the lines of the update log beside
// the executable without their time stamps.
export async function runToExit(exe, { env, whileRunning, timeout = 30000 }) {
  const dir = path.dirname(exe);
  const child = spawn(exe, [], { cwd: dir, env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
  let code;
  try {
    if (whileRunning) await whileRunning();
  } finally {
    code = await ended;
    clearTimeout(timer);
  }
  let ulog = '';
  try {
    ulog = fs.readFileSync(path.join(dir, 'update_debug.log'), 'utf8');
  } catch {}
  const lines = ulog.split('\n').filter(Boolean).map((l) => l.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d /, ''));
  return { code, stderr, ulog: lines };
}
