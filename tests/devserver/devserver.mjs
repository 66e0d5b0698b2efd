// Starts the real ostrakit-devserver on system-chosen ports with a fresh data
// folder and tells the tests where each server listens.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const binary = path.resolve(repoRoot, process.env.OSTRAKIT_DEVSERVER ?? 'build/dev/devserver/ostrakit-devserver');

export function tempDataDir() {
  return mkdtempSync(path.join(tmpdir(), 'ostrakit-devserver-test-'));
}

const SERVERS = ['backend', 'config', 'download', 'site'];

// Resolves once all four readiness lines are out. `ports` defaults to 0 for
// every server; `env` is added to the environment.
export function startDevserver({ dataDir = tempDataDir(), ports = {}, env = {}, args = [] } = {}) {
  const argv = [];
  for (const name of SERVERS) argv.push(`--${name}`, String(ports[name] ?? 0));
  argv.push('--data', dataDir, ...args);
  const child = spawn(binary, argv, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`devserver did not get ready in 10 s\nstdout:\n${stdout}\nstderr:\n${stderr}`));
    }, 10000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`devserver exited with ${code}\nstdout:\n${stdout}\nstderr:\n${stderr}`));
    });
    child.stdout.setEncoding('utf8').on('data', (d) => {
      stdout += d;
      const found = {};
      for (const m of stdout.matchAll(/^(\w+) listening on 127\.0\.0\.1:(\d+)$/gm)) found[m[1]] = Number(m[2]);
      if (SERVERS.every((s) => found[s])) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        const url = Object.fromEntries(SERVERS.map((s) => [s, `http://127.0.0.1:${found[s]}`]));
        resolve({
          child, dataDir, ports: found, url,
          output: () => ({ stdout, stderr }),
          async stop({ keepData = false } = {}) {
            if (child.exitCode === null) {
              const exited = new Promise((r) => child.once('exit', r));
              child.kill('SIGTERM');
              // One that does not end within 5 s is killed.
              const kill = setTimeout(() => child.kill('SIGKILL'), 5000);
              await exited;
              clearTimeout(kill);
            }
            if (!keepData) rmSync(dataDir, { recursive: true, force: true });
          },
        });
      }
    });
  });
}

// Runs the binary to completion (add-user, bad arguments, taken ports).
export function runDevserver(args, { env = {}, input } = {}) {
  const r = spawnSync(binary, args, { env: { ...process.env, ...env }, input, encoding: 'utf8', timeout: 20000 });
  return { code: r.status, stdout: r.stdout, stderr: r.stderr };
}

export async function login(base, username, password, extra = {}) {
  const res = await fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password, ...extra }),
  });
  return { status: res.status, body: await res.json() };
}

export async function apiGet(base, path, token) {
  const headers = token ? { Authorization: `Bearer ${token}` } : {};
  const res = await fetch(`${base}${path}`, { headers });
  return { status: res.status, body: await res.json() };
}
