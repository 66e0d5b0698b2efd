// Starts the real shell binary for a test, isolated in a folder of its own:
// the executable is copied there (its logs land beside it) and HOME and the
// XDG folders point inside, so profiles, credentials and logs never mix.
import { spawn, execFileSync } from 'node:child_process';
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

// A folder for one shell: bin/ostrakit, home/, and the events file.
export function makeSandbox(name = 'shell') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `ostrakit-${name}-`));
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

// Starts the shell. Options: sandbox (folder from makeSandbox), env (extra
// variables), port (preferred port; default 0 = system-chosen), script (test
// script run in the page once its DOM has loaded), wait (default true: wait
// for "listening").
export async function startShell(opts = {}) {
  const dir = opts.sandbox ?? makeSandbox();
  const home = path.join(dir, 'home');
  const key = opts.key ?? randomBytes(32).toString('hex');
  const events = path.join(dir, `events-${Date.now()}-${Math.random().toString(16).slice(2)}.txt`);
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    NO_AT_BRIDGE: '1',
    OSTRAKIT_TEST_KEY: key,
    OSTRAKIT_TEST_PORT: String(opts.port ?? 0),
    OSTRAKIT_TEST_EVENTS: events,
    OSTRAKIT_TEST_CONF_BASE: await defaultConfBase(),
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
    cleanup() { fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); },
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
