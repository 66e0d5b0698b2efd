// Start-up benchmark, the shell against a bare GTK + WebKitGTK program showing
// the same page (served by a plain static server for the peer, which also
// answers the shell's start gate), both timed alike:
//   - exec → DOMContentLoaded;
//   - exec → the first paint of the page: the first frame drawn after the page
//     has its first view ready (its "ostrakit-first-frame" event, which our page
//     fires in both programs): two animation frames after that event, the
//     second of which starts only once the first has been drawn in a shown
//     window (a window not shown gets no animation frames);
//   - the UI process's resident memory, 1 s after the paint, and that of the
//     whole process tree (the UI process with the engine's web and network
//     processes).
// Where the shell draws without compositing (no GPU: bench/lib/drawing.mjs), the
// bare program also runs drawn that way, as a second peer: the page's picture
// then lives in the UI process instead of the web process.
// Prints medians and the ratios shell / peer.
//
//   node bench/startup.mjs [runs] [--figures]   (needs an X display; build the dev
//                                     preset first; OSTRAKIT_SHELL names another shell binary)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { shellDrawsWithoutCompositing } from './lib/drawing.mjs';
import { processTree } from './lib/proc.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 15);
const shellBin = process.env.OSTRAKIT_SHELL || path.join(root, 'build/dev/bin/ostrakit');
const bareBin = path.join(root, 'build/dev/bench/bare-webview');
const tree = path.join(root, 'build/dev/app/shell/embed/tree');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

// The peer's page server runs on a thread of its own, so the polling of the
// events file below never delays a file the bare program is waiting for.
const serverCode = `
const { parentPort, workerData: { tree } } = require('node:worker_threads');
const fs = require('node:fs'), http = require('node:http'), path = require('node:path');
const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript', '.png': 'image/png', '.ico': 'image/x-icon' };
const srv = http.createServer((req, res) => {
  const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  if (p === '/Verification/gm.txt') { // the shell's start gate: this build may run
    res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end('open=20261210\\nupdate1=20261210\\n');
    return;
  }
  const file = path.join(tree, p === '/' ? 'index.html' : p);
  if (!file.startsWith(tree) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
  fs.createReadStream(file).pipe(res);
});
srv.listen(0, '127.0.0.1', () => parentPort.postMessage(srv.address().port));
parentPort.on('message', () => { srv.close(); process.exit(0); });
`;
function staticServer() {
  const worker = new Worker(serverCode, { eval: true, workerData: { tree } });
  return new Promise((r) => worker.once('message', (port) => r({ port, close: () => worker.postMessage('stop') })));
}

function rssKiB(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return m ? Number(m[1]) : NaN;
}

// The resident memory of `pid` and every process below it.
function treeRssKiB(pid) {
  let sum = 0;
  for (const p of processTree(pid)) {
    try { sum += rssKiB(p); } catch {}
  }
  return sum;
}

// Both programs post "first-paint" through the message handler that reports
// DOMContentLoaded; each writes it as a line "dom-ready first-paint".
const paintProbe = "addEventListener('ostrakit-first-frame',function(){requestAnimationFrame(function(){" +
  "requestAnimationFrame(function(){window.webkit.messageHandlers.ostrakitTest.postMessage('first-paint')})})});";

let confBase = '';
async function once(bin, args, home, extraEnv = {}) {
  const events = path.join(home, `events-${process.hrtime.bigint()}`);
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: `${home}/.config`, XDG_DATA_HOME: `${home}/.local/share`,
    XDG_CACHE_HOME: `${home}/.cache`, NO_AT_BRIDGE: '1', OSTRAKIT_TEST_EVENTS: events, OSTRAKIT_TEST_PORT: '0',
    OSTRAKIT_TEST_CONF_BASE: confBase,
    // The shell runs its test script at DOMContentLoaded, before the page's own start; the
    // bare program runs its script at the document's start.
    OSTRAKIT_TEST_SCRIPT: paintProbe, OSTRAKIT_BENCH_SCRIPT: paintProbe, ...extraEnv,
  };
  const t0 = process.hrtime.bigint();
  const proc = spawn(bin, args, { env, stdio: 'ignore' });
  let ms = NaN, paintMs = NaN, shownMs = NaN;
  const isShell = bin === shellBin;
  for (let i = 0; i < 6000 && (Number.isNaN(ms) || Number.isNaN(paintMs) || (isShell && Number.isNaN(shownMs))); i++) {
    try {
      const lines = fs.readFileSync(events, 'utf8').split('\n');
      const at = Number(process.hrtime.bigint() - t0) / 1e6;
      if (Number.isNaN(ms) && lines.some((l) => l.startsWith('dom-ready http'))) ms = at;
      if (Number.isNaN(paintMs) && lines.includes('dom-ready first-paint')) paintMs = at;
      if (Number.isNaN(shownMs) && lines.includes('window-shown')) shownMs = at;
    } catch {}
    await sleep(1);
  }
  await sleep(1000); // settle, then read the resident memory
  const rss = rssKiB(proc.pid);
  const treeRss = treeRssKiB(proc.pid);
  proc.kill('SIGTERM');
  await new Promise((r) => proc.on('exit', r));
  await sleep(200);
  return { ms, paintMs, shownMs, rss, treeRss };
}

if (!process.env.DISPLAY) { console.error('startup bench: needs an X display (DISPLAY)'); process.exit(2); }
const srv = await staticServer();
const peerUrl = `http://127.0.0.1:${srv.port}/`;
confBase = `http://127.0.0.1:${srv.port}`;
const sameDrawing = shellDrawsWithoutCompositing();
const homes = { shell: fs.mkdtempSync(path.join(os.tmpdir(), 'bench-shell-')), peer: fs.mkdtempSync(path.join(os.tmpdir(), 'bench-peer-')) };
const results = { shell: [], peer: [] };
const kinds = [
  ['shell', () => once(shellBin, [], homes.shell)],
  ['peer', () => once(bareBin, [peerUrl], homes.peer)],
];
if (sameDrawing) {
  homes.peerSame = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-peer-same-'));
  results.peerSame = [];
  kinds.push(['peerSame', () => once(bareBin, [peerUrl], homes.peerSame, { OSTRAKIT_BENCH_NO_COMPOSITING: '1' })]);
}
// One warm-up each (profiles, caches), then alternate so drift hits all alike.
for (const [, run] of kinds) await run();
for (let i = 0; i < runs; i++) for (const [k, run] of kinds) results[k].push(await run());
srv.close();
const summary = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, {
  ms: median(v.map((r) => r.ms)), paintMs: median(v.map((r) => r.paintMs)), shownMs: median(v.map((r) => r.shownMs)),
  rssKiB: median(v.map((r) => r.rss)), treeRssKiB: median(v.map((r) => r.treeRss)),
}]));
if (process.argv.includes('--figures')) {
  const peerName = 'bare GTK+WebKitGTK program';
  console.log(`FIGURE ${JSON.stringify({ figure: 'start-up, exec to DOMContentLoaded', unit: 'ms', ours: summary.shell.ms, peer: summary.peer.ms, peerName, better: 'lower', goal: '<= 1.05' })}`);
  console.log(`FIGURE ${JSON.stringify({ figure: 'start-up, exec to the first paint of the page', unit: 'ms', ours: summary.shell.paintMs, peer: summary.peer.paintMs, peerName, better: 'lower', goal: '<= 1.05' })}`);
  console.log(`FIGURE ${JSON.stringify({ figure: 'UI process resident memory', unit: 'MiB', ours: summary.shell.rssKiB / 1024, peer: summary.peer.rssKiB / 1024, peerName, better: 'lower', goal: '<= 1.05' })}`);
  if (sameDrawing) {
    const sameName = 'bare program drawn without compositing, as the shell draws here';
    console.log(`FIGURE ${JSON.stringify({ figure: 'UI process resident memory, like for like', unit: 'MiB', ours: summary.shell.rssKiB / 1024, peer: summary.peerSame.rssKiB / 1024, peerName: sameName, better: 'lower', goal: '<= 1.05' })}`);
  }
  console.log(`FIGURE ${JSON.stringify({ figure: 'resident memory of the UI, web and network processes together', unit: 'MiB', ours: summary.shell.treeRssKiB / 1024, peer: summary.peer.treeRssKiB / 1024, peerName, better: 'lower', goal: '' })}`);
}
console.log(`start-up, median of ${runs} runs`);
console.log(`  shell: ${summary.shell.ms.toFixed(0)} ms to DOMContentLoaded, ${summary.shell.paintMs.toFixed(0)} ms to the first page paint (window shown at ${summary.shell.shownMs.toFixed(0)} ms), ${(summary.shell.rssKiB / 1024).toFixed(1)} MiB RSS`);
console.log(`  bare GTK+WebKitGTK: ${summary.peer.ms.toFixed(0)} ms to DOMContentLoaded, ${summary.peer.paintMs.toFixed(0)} ms to the first page paint, ${(summary.peer.rssKiB / 1024).toFixed(1)} MiB RSS`);
if (sameDrawing) console.log(`  bare, drawn as the shell draws here (no compositing): ${summary.peerSame.ms.toFixed(0)} ms to DOMContentLoaded, ${summary.peerSame.paintMs.toFixed(0)} ms to the first page paint, ${(summary.peerSame.rssKiB / 1024).toFixed(1)} MiB RSS`);
console.log(`  process trees: shell ${(summary.shell.treeRssKiB / 1024).toFixed(1)} MiB, bare ${(summary.peer.treeRssKiB / 1024).toFixed(1)} MiB`);
console.log(`  ratios: DOMContentLoaded ${(summary.shell.ms / summary.peer.ms).toFixed(3)}x, first paint ${(summary.shell.paintMs / summary.peer.paintMs).toFixed(3)}x, RSS ${(summary.shell.rssKiB / summary.peer.rssKiB).toFixed(3)}x${sameDrawing ? ` (${(summary.shell.rssKiB / summary.peerSame.rssKiB).toFixed(3)}x like for like)` : ''} (goals <= 1.05)`);
for (const h of Object.values(homes)) fs.rmSync(h, { recursive: true, force: true });
