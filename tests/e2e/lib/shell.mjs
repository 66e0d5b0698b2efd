// Starting the real shell for tests: a private X display with a window manager, the
// shell binary with its test hooks and an isolated home, and the X tools that drive and
// measure its window (xdotool, xwininfo, xprop, import).
//
//   const x = await startDisplay();              // Xvfb + openbox on a free display
//   const shell = await startShell({ display: x.display });
//   await shell.waitEvent(/^dom-ready /);
//   const wid = await findWindow({ pid: shell.pid, display: x.display });
//   const g = await geometry(wid, x.display);    // { x, y, width, height }
//   await shell.stop(); await x.stop();
import { spawn, execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const SHELL_BIN = process.env.OSTRAKIT_BIN || join(ROOT, 'build/dev/bin/ostrakit');
export const ARTIFACTS = join(ROOT, 'tests/artifacts');

// Polls `fn` until it returns a truthy value; throws with `what` after `timeout` ms.
export async function waitFor(fn, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

// Runs a program and resolves its standard output; rejects on a non-zero exit.
export function run(file, args, { display, env = {}, timeout = 15000 } = {}) {
  const e = { ...process.env, ...env };
  if (display) e.DISPLAY = display;
  return new Promise((res, rej) => {
    execFile(file, args, { env: e, timeout, maxBuffer: 64 << 20, encoding: 'buffer' }, (err, stdout, stderr) => {
      if (err) {
        err.message += `\n${stderr}`;
        rej(err);
      } else res(stdout);
    });
  });
}

const text = async (p) => (await p).toString('utf8');

// ---------- the display ----------

// A private Xvfb display (chosen by the server itself) with openbox running on it, so
// that maximise, minimise and the window manager's move and size loops work.
export async function startDisplay({ width = 1920, height = 1080 } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errText = '';
  xvfb.stderr.on('data', (d) => (errText += d));
  const number = await new Promise((res, rej) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) res(out.trim());
    });
    xvfb.once('exit', (code) => rej(new Error(`Xvfb exited ${code}: ${errText}`)));
  });
  const display = `:${number}`;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  // openbox is ready once it has claimed the root window.
  await waitFor(async () => /window id #/.test(await text(run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { display }))),
    { what: 'openbox on ' + display });
  return {
    display,
    width,
    height,
    async stop() {
      for (const p of [wm, xvfb]) {
        if (p.exitCode === null && p.signalCode === null) {
          const gone = new Promise((r) => p.once('exit', r));
          p.kill('SIGTERM');
          await Promise.race([gone, sleep(3000)]);
        }
      }
    },
  };
}

// ---------- the shell ----------

// Starts the shell binary with a fresh key, a system-chosen port, the event trace and
// home, config, data and cache folders of its own under a temporary folder. `env` adds
// or overrides variables (OSTRAKIT_TEST_FAIL, ...).
export async function startShell({ display, env = {}, bin = SHELL_BIN, args = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'ostrakit-shell-'));
  const home = join(dir, 'home');
  for (const d of ['home', 'config', 'data', 'cache', 'runtime']) mkdirSync(join(dir, d), { recursive: true, mode: 0o700 });
  const events = join(dir, 'events');
  const key = env.OSTRAKIT_TEST_KEY || randomBytes(32).toString('hex');
  const childEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_RUNTIME_DIR: join(dir, 'runtime'),
    OSTRAKIT_TEST_KEY: key,
    OSTRAKIT_TEST_PORT: '0',
    OSTRAKIT_TEST_EVENTS: events,
    // Mesa's shader cache is no part of any test; it only keeps writing after exit.
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...env,
  };
  if (display) childEnv.DISPLAY = display;
  const proc = spawn(bin, args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((res) => proc.once('exit', (code, signal) => res({ code, signal })));

  const shell = {
    proc,
    pid: proc.pid,
    dir,
    home,
    key,
    env: childEnv,
    exited,
    output: () => output,
    port: 0,
    origin: '',
    // The event lines written so far ("listening PORT", "navigate URL", "dom-ready URL").
    events() {
      return existsSync(events) ? readFileSync(events, 'utf8').split('\n').filter(Boolean) : [];
    },
    // Resolves the first event line matching `re`.
    async waitEvent(re, timeout = 15000) {
      return waitFor(() => {
        if (proc.exitCode !== null) throw new Error(`shell exited ${proc.exitCode}: ${output}`);
        return shell.events().find((l) => re.test(l));
      }, { timeout, what: `event ${re}` });
    },
    // A request to the shell's own service with the key.
    async fetch(path, init = {}) {
      const headers = new Headers(init.headers || {});
      headers.set('X-Ostrakit-Key', key);
      return fetch(shell.origin + path, { ...init, headers });
    },
    async json(path, init) {
      const r = await shell.fetch(path, init);
      return { status: r.status, body: await r.json() };
    },
    // The frame log in the per-user data folder.
    frameLog() {
      const f = join(childEnv.XDG_CONFIG_HOME, 'Ostrakit', 'frame.log');
      return existsSync(f) ? readFileSync(f, 'utf8') : '';
    },
    // Ends the shell (SIGTERM, then SIGKILL) and removes its folder.
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        const r = await Promise.race([exited, sleep(3000).then(() => null)]);
        if (!r) proc.kill('SIGKILL');
        await exited;
      }
      // WebKit's helper processes may still be writing for a moment after the shell.
      try {
        rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      } catch (e) {
        /* a leftover temporary folder is not the test's failure */
      }
    },
  };
  const line = await shell.waitEvent(/^listening \d+$/);
  shell.port = Number(line.split(' ')[1]);
  shell.origin = `http://127.0.0.1:${shell.port}`;
  return shell;
}

// ---------- windows ----------

// The id of the first visible top-level window of a process (or with a title).
export async function findWindow({ pid, title, display, timeout = 10000 }) {
  const args = ['search', '--onlyvisible'];
  if (pid) args.push('--pid', String(pid));
  if (title) args.push('--name', title);
  return waitFor(async () => {
    const out = await text(run('xdotool', args, { display })).catch(() => '');
    return out.split('\n').filter(Boolean)[0];
  }, { timeout, what: `window of ${pid || title}` });
}

// The window's outer rectangle on the screen (frame included, if any).
export async function geometry(wid, display) {
  const out = await text(run('xwininfo', ['-id', wid, '-frame'], { display }));
  const num = (label) => Number(new RegExp(label + ':\\s+(-?\\d+)').exec(out)[1]);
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
  const out = await text(run('xprop', ['-id', wid, '_NET_WM_STATE'], { display }));
  return [...out.matchAll(/_NET_WM_STATE_([A-Z_]+)/g)].map((m) => m[1]);
}

export async function windowProperty(wid, name, display) {
  return text(run('xprop', ['-id', wid, name], { display }));
}

// Runs xdotool with the given arguments on the display.
export async function xdo(display, ...args) {
  return text(run('xdotool', args.map(String), { display }));
}

// Saves a PNG of the window (or a region of it: { x, y, width, height } inside it).
export async function screenshot(wid, file, display, region) {
  mkdirSync(dirname(file), { recursive: true });
  const args = ['-window', wid];
  if (region) args.push('-crop', `${region.width}x${region.height}+${region.x}+${region.y}`);
  args.push(file);
  await run('import', args, { display });
  return file;
}
