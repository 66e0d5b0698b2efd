// The local service's answers against nginx serving a static file on the same
// machine: requests per second and p99 at 1 and at 64 kept-alive connections
// for /app/ping (wrk as the load generator), and the time of the page's start
// sequence of local calls on one kept-alive connection, and (with strace) the
// system calls the shell makes per request on kept-alive connections. Prints ratio lines;
// not part of CI. Every server runs on loopback and ends with the bench.
// With six processors or more to run on, wrk gets four of them and both
// servers share the rest (nginx with one worker per processor it has), so
// the load generator and the server under test never take turns on a core:
// otherwise the p99 of either peer measures the scheduler more than the server.
//
// Run to run, the figures move with whatever else the machine does, so:
// - the bench runs in a session of its own, which the kernel schedules as one
//   group against the other sessions (autogroup), and raises that group to
//   nice -20 when the system allows: a build in another session then takes
//   turns with the servers and wrk far less;
// - the shell's web engine (the page it shows, with its animations) runs at
//   the lowest priority, so it does not take turns with either server;
// - each peer and connection count is warmed up once, then measured in
//   several short rounds, the peers' order swapped every round, and every
//   figure is the median of its rounds.
//
//   node bench/service-http.mjs [seconds per load run, default 2] [--rounds N, default 7] [--figures]
//   (--figures: `FIGURE {json}` lines for bench/run.sh instead of text)
//   (needs an X display, nginx and wrk; OSTRAKIT_SHELL names another shell binary)
import { spawn, execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { startShell, freePort, sleep } from '../tests/e2e/lib/shell.mjs';
import { ownSchedulingGroup } from './lib/group.mjs';
import { processTree } from './lib/proc.mjs';

// A session of its own, and with it a scheduling group of its own.
const raised = await ownSchedulingGroup();

const argv = process.argv.slice(2);
const figuresOnly = argv.includes('--figures');
const roundsAt = argv.indexOf('--rounds');
const rounds = roundsAt >= 0 ? Math.max(1, Number(argv[roundsAt + 1])) : 7;
const seconds = Number(argv.find((a, i) => /^\d+$/.test(a) && argv[i - 1] !== '--rounds') ?? 2);
const figure = (f) => console.log(`FIGURE ${JSON.stringify(f)}`);
const say = (line) => { if (!figuresOnly) console.log(line); };
// The processors this process may run on, from the kernel's own list ("2-5,8").
function allowedProcessors() {
  const line = fs.readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(\S+)/m)?.[1] ?? '';
  return line.split(',').filter(Boolean).flatMap((r) => {
    const [a, b = a] = r.split('-').map(Number);
    return Array.from({ length: b - a + 1 }, (_, i) => a + i);
  });
}
const allowed = allowedProcessors();
const split = allowed.length >= 6;
const wrkCores = split ? allowed.slice(0, 4).join(',') : '';
const serverCores = split ? allowed.slice(4) : allowed;
if (split) {
  // Every thread of this process, and so both servers it starts, leaves wrk's processors alone.
  execFileSync('taskset', ['-a', '-p', '-c', serverCores.join(','), String(process.pid)], { stdio: 'ignore' });
}
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

function run(cmd, args) {
  return new Promise((resolve, reject) => execFile(cmd, args, { maxBuffer: 1 << 20 }, (e, out, err) => (e ? reject(new Error(`${cmd}: ${err || e.message}`)) : resolve(out))));
}

async function startNginx() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-nginx-'));
  fs.mkdirSync(path.join(dir, 'html'));
  fs.writeFileSync(path.join(dir, 'html', 'ping.json'), '{"ok":true}\n');
  const port = await freePort();
  fs.writeFileSync(path.join(dir, 'nginx.conf'), `
worker_processes ${Math.max(1, serverCores.length)};
user root;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path ${dir}/tmp; proxy_temp_path ${dir}/tmp; fastcgi_temp_path ${dir}/tmp;
  uwsgi_temp_path ${dir}/tmp; scgi_temp_path ${dir}/tmp;
  server {
    listen 127.0.0.1:${port};
    location / { root ${dir}/html; default_type application/json; }
  }
}`);
  const proc = spawn('nginx', ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-g', 'daemon off;'], { stdio: 'ignore' });
  for (let i = 0; i < 200; i++) {
    const ok = await new Promise((r) => http.get({ port, path: '/ping.json', agent: false }, (res) => { res.resume(); r(res.statusCode === 200); }).on('error', () => r(false)));
    if (ok) break;
    await sleep(25);
  }
  return {
    url: `http://127.0.0.1:${port}/ping.json`,
    async stop() {
      proc.kill('SIGTERM');
      await new Promise((r) => proc.on('exit', r));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

const wrk = (args) => (split ? run('taskset', ['-c', wrkCores, 'wrk', ...args]) : run('wrk', args));

// wrk's requests per second and p99 (ms) at `conns` kept-alive connections.
async function load(url, conns, headers = [], runSeconds = seconds) {
  const args = ['-t', String(Math.min(conns, 4)), '-c', String(conns), '-d', `${runSeconds}s`, '--latency'];
  for (const h of headers) args.push('-H', h);
  const out = await wrk([...args, url]);
  const rps = Number(out.match(/Requests\/sec:\s+([\d.]+)/)[1]);
  const m = out.match(/\s99%\s+([\d.]+)(us|ms|s)\b/);
  const p99 = Number(m[1]) * { us: 0.001, ms: 1, s: 1000 }[m[2]];
  return { rps, p99 };
}

// System calls of the shell's process per request at 64 kept-alive
// connections: strace counts every call of every thread while wrk runs, and
// the count is divided by the requests wrk completed. Null without strace.
async function syscallsPerRequest(shell, url, headers) {
  const which = await run('sh', ['-c', 'command -v strace || true']);
  if (!which.trim()) return null;
  const out = path.join(os.tmpdir(), `bench-strace-${process.pid}.txt`);
  const tracer = spawn('strace', ['-c', '-f', '-o', out, '-p', String(shell.proc.pid)], { stdio: 'ignore' });
  await sleep(500); // attached to every thread before the connections open
  const args = ['-t', '4', '-c', '64', '-d', '2s'];
  for (const h of headers) args.push('-H', h);
  const w = await wrk([...args, url]);
  tracer.kill('SIGINT');
  await new Promise((r) => tracer.on('exit', r));
  const requests = Number(w.match(/(\d+) requests in/)[1]);
  // strace's table ends with "100.00 SECONDS USECS CALLS [ERRORS] total".
  const rows = fs.readFileSync(out, 'utf8').trim().split('\n').map((l) => l.trim().split(/\s+/));
  fs.rmSync(out, { force: true });
  const total = rows.find((r) => r.at(-1) === 'total');
  for (const r of rows.filter((r) => /^\d/.test(r[0]) && r.at(-1) !== 'total').slice(0, 6))
    say(`    ${r.at(-1)}: ${(Number(r[3]) / requests).toFixed(2)} per request`);
  return total ? Number(total[3]) / requests : null;
}

// The page's start: its local calls one after another on one kept-alive connection.
async function startSequence(shell, rounds = 101) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const get = (p) => new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: shell.port, path: p, agent, headers: { 'X-Ostrakit-Key': shell.key } }, (res) => {
      res.resume();
      res.on('end', resolve);
    }).on('error', reject);
  });
  const times = [];
  for (let i = 0; i < rounds; i++) {
    await get('/app/ping'); // opens the connection, as the page's first request does
    const t0 = performance.now();
    for (const p of ['/app/ping', '/app/cred/load', '/app/version', '/app/dev/guid']) await get(p);
    times.push(performance.now() - t0);
    agent.destroy();
  }
  return median(times);
}

// Every thread of the shell's web engine processes at the lowest priority:
// the page's animations then run only on what the servers leave idle.
function lowerWebEngine(shellPid) {
  for (const pid of processTree(shellPid).slice(1)) {
    let tids = [];
    try { tids = fs.readdirSync(`/proc/${pid}/task`).map(Number); } catch { continue; }
    for (const tid of tids) {
      try { os.setPriority(tid, 19); } catch {}
    }
  }
}

if (!process.env.DISPLAY) { console.error('service bench: needs an X display (DISPLAY)'); process.exit(2); }
const shell = await startShell();
const nginx = await startNginx();
try {
  const ping = `http://127.0.0.1:${shell.port}/app/ping`;
  const key = [`X-Ostrakit-Key: ${shell.key}`];
  await sleep(1000); // the web engine's processes have started
  lowerWebEngine(shell.proc.pid);
  say(`local service against nginx (static file), ${rounds} rounds of ${seconds} s per peer, medians, wrk on loopback${split ? ` (wrk on processors ${wrkCores}, the servers on ${serverCores.join(',')})` : ''}${raised ? '' : '; the bench could not raise its priority'}`);
  const peers = [
    { name: 'shell', url: ping, headers: key },
    { name: 'nginx', url: nginx.url, headers: [] },
  ];
  for (const conns of [1, 64]) {
    for (const p of peers) await load(p.url, conns, p.headers, 1); // warm-up: threads, caches, connections
    const got = { shell: [], nginx: [] };
    for (let r = 0; r < rounds; r++) {
      for (const p of r % 2 ? [...peers].reverse() : peers) got[p.name].push(await load(p.url, conns, p.headers));
    }
    const ours = { rps: median(got.shell.map((g) => g.rps)), p99: median(got.shell.map((g) => g.p99)) };
    const theirs = { rps: median(got.nginx.map((g) => g.rps)), p99: median(got.nginx.map((g) => g.p99)) };
    // Each median with the range of its rounds.
    const show = (all, m, k, digits) => `${m[k].toFixed(digits)} (${Math.min(...all.map((g) => g[k])).toFixed(digits)}-${Math.max(...all.map((g) => g[k])).toFixed(digits)})`;
    say(`  ${conns} kept-alive connection${conns > 1 ? 's' : ''}: shell ${show(got.shell, ours, 'rps', 0)} req/s p99 ${show(got.shell, ours, 'p99', 2)} ms; nginx ${show(got.nginx, theirs, 'rps', 0)} req/s p99 ${show(got.nginx, theirs, 'p99', 2)} ms; ratio ${(ours.rps / theirs.rps).toFixed(2)}x${conns === 64 ? ' (goal >= 0.80x, p99 no worse than nginx)' : ''}`);
    if (figuresOnly) {
      const peerName = 'nginx, static file';
      figure({ figure: `/app/ping requests per second, ${conns} connection${conns > 1 ? 's' : ''}`, unit: 'req/s', ours: ours.rps, peer: theirs.rps, peerName, better: 'higher', goal: conns === 64 ? '>= 0.80' : '' });
      figure({ figure: `/app/ping p99, ${conns} connection${conns > 1 ? 's' : ''}`, unit: 'ms', ours: ours.p99, peer: theirs.p99, peerName, better: 'lower', goal: conns === 64 ? '<= 1.00' : '' });
    }
  }
  const calls = await syscallsPerRequest(shell, ping, key);
  if (calls !== null) {
    say(`  system calls per request, 64 kept-alive connections: ${calls.toFixed(2)} (goal <= 5)`);
    if (figuresOnly) figure({ figure: 'system calls per /app/ping request, 64 kept-alive connections', unit: '', ours: calls, peer: null, peerName: '', better: 'lower', goal: 'ours <= 5' });
  }
  const seq = await startSequence(shell);
  say(`  the page's start sequence (4 local calls, one connection): ${seq.toFixed(2)} ms median (goal < 5 ms)`);
  if (figuresOnly) figure({ figure: "the page's start sequence, 4 local calls on one connection", unit: 'ms', ours: seq, peer: null, peerName: '', better: 'lower', goal: 'ours < 5 ms' });
} finally {
  await nginx.stop();
  await shell.stop();
  shell.cleanup();
}
