// The local service under abuse, measured on the real shell: resident memory
// while ten 100 MB bodies are posted without the key, and the slowest answer
// to the page's calls while 300 connections trickle a byte every 2 s.
// Prints the figures; not part of CI.
//
//   node bench/service-abuse.mjs      (needs an X display; OSTRAKIT_SHELL names another shell binary)
import fs from 'node:fs';
import net from 'node:net';
import { startShell, sleep } from '../tests/e2e/lib/shell.mjs';

const figuresOnly = process.argv.includes('--figures'); // FIGURE lines for bench/run.sh
const figure = (f) => console.log(`FIGURE ${JSON.stringify(f)}`);

const rssMiB = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) / 1024;

// One POST of `size` bytes of body sent as fast as the socket takes it;
// resolves when the shell answers or drops the connection.
function bigPost(port, size) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    const chunk = Buffer.alloc(1 << 20, 0x61);
    let sent = 0;
    let status = 'reset';
    const pump = () => {
      while (sent < size) {
        sent += chunk.length;
        if (!s.write(chunk)) return void s.once('drain', pump);
      }
    };
    s.on('connect', () => {
      s.write(`POST /app/cred/save HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: text/plain\r\nContent-Length: ${size}\r\n\r\n`);
      pump();
    });
    s.on('data', (d) => { if (status === 'reset') status = d.toString().split('\r\n')[0]; });
    s.on('error', () => {});
    s.on('close', () => resolve(status));
  });
}

// `n` connections that send a request head one byte every `everyMs`, each
// reconnecting when the shell closes it.
function slowSenders(port, n, everyMs) {
  const head = `POST /app/cred/save HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 10\r\n\r\n`;
  let stop = false;
  const socks = new Set();
  const open = () => {
    if (stop) return;
    const s = net.connect(port, '127.0.0.1');
    socks.add(s);
    let i = 0;
    const t = setInterval(() => { if (i < head.length) s.write(head[i++]); }, everyMs);
    s.on('error', () => {});
    s.on('close', () => { clearInterval(t); socks.delete(s); setTimeout(open, 10); });
  };
  for (let i = 0; i < n; i++) open();
  return () => { stop = true; for (const s of socks) s.destroy(); };
}

// Times one keyed call of the page; a call that fails or takes 15 s counts as 15 s.
async function timedCall(shell, path) {
  const t0 = performance.now();
  try {
    const r = await Promise.race([shell.request(path), sleep(15000).then(() => null)]);
    if (!r || r.status !== 200) return 15000;
  } catch { return 15000; }
  return performance.now() - t0;
}

const shell = await startShell();
try {
  const pid = shell.proc.pid;
  await sleep(500);
  const rss0 = rssMiB(pid);
  let peak = rss0;
  const watch = setInterval(() => { peak = Math.max(peak, rssMiB(pid)); }, 20);
  const statuses = await Promise.all(Array.from({ length: 10 }, () => bigPost(shell.port, 100 << 20)));
  await sleep(1000);
  clearInterval(watch);
  const after = rssMiB(pid);
  if (figuresOnly) figure({ figure: 'RSS peak under a body flood (10 x 100 MB, no key)', unit: 'MiB', ours: peak, peer: null, peerName: '', better: 'lower', goal: `flat (${rss0.toFixed(0)} MiB before)` });
  else console.log(`body flood (10 x 100 MB, no key): RSS ${rss0.toFixed(0)} MiB before, peak ${peak.toFixed(0)} MiB, ${after.toFixed(0)} MiB after; answers: ${[...new Set(statuses)].join(', ')}`);

  const stopSlow = slowSenders(shell.port, 300, 2000);
  await sleep(3000);
  const times = [];
  const pagePaths = ['/app/ping', '/app/version', '/app/dev/guid', '/app/cred/load'];
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    times.push(...(await Promise.all(pagePaths.map((p) => timedCall(shell, p)))));
    await sleep(100);
  }
  stopSlow();
  times.sort((a, b) => a - b);
  const p = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  if (figuresOnly) figure({ figure: 'worst page call under 300 slow senders', unit: 'ms', ours: times.at(-1), peer: null, peerName: '', better: 'lower', goal: 'ours <= 2000 ms' });
  else console.log(`slow senders (300, a byte every 2 s, 20 s): page calls ${times.length}, median ${p(0.5).toFixed(1)} ms, p99 ${p(0.99).toFixed(1)} ms, worst ${times.at(-1).toFixed(1)} ms (goal: worst <= 2000 ms)`);
} finally {
  await shell.stop();
  shell.cleanup();
}
