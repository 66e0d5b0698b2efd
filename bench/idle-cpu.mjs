// A still page costs nothing: the CPU time the page's processes (the program,
// its web and network processes) use while the window shows a view and
// nothing changes, for every view of the page, beside the same program
// showing a static page. The page runs in the real engine (the bare GTK +
// WebKitGTK program of the start-up bench, rendering in software as under
// Xvfb, virtual machines and remote desktops), served by the page tests'
// stand-in for the local service with the fake backend behind it, signed in,
// and drawn the way the shell draws on this machine (bench/lib/drawing.mjs).
// Each view is loaded in a fresh window on an X display of its own (so each
// window has the focus its view needs), left to settle, then measured; up to
// six views at once, since a page at rest leaves the processors nearly idle.
//
//   node bench/idle-cpu.mjs [seconds per view, default 30] [--figures] [--views=login,tools] [--still]
//   (needs Xvfb and openbox, npm ci and the dev preset's bench/bare-webview)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { shellDrawsWithoutCompositing } from './lib/drawing.mjs';
import { cpuSecondsBetween, cpuSnapshot } from './lib/proc.mjs';
import { startFakeBackend } from '../tests/e2e/lib/fake-backend.mjs';
import { startUiServer } from '../tests/e2e/lib/ui-server.mjs';
import { startDisplay } from '../tests/e2e/lib/shell.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const figuresOnly = process.argv.includes('--figures');
const seconds = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 30);
// Loading, the use counts' roll-up, the first polls, and the page's own pause
// of its loops once nobody has used the window for 8 s (src/app/rest.js).
const settleMs = 10000;
const bareBin = path.join(root, 'build/dev/bench/bare-webview');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const say = (line) => { if (!figuresOnly) console.log(line); };
const figure = (f) => console.log(`FIGURE ${JSON.stringify(f)}`);

// The views a signed-in user can open (the embedded outside sites excepted:
// what they cost is theirs; the message admin view as an administrator), the
// login page, and the tools view waiting in its focused search field (its
// peer is the bare program's focused text field).
const ALL_VIEWS = ['login', 'tools', 'tools-search', 'down', 'points', 'redeem', 'referral', 'kaiqu', 'feedback', 'fbadmin'];
// Views that are another view in a given state: the page's hash, a script
// that brings the state about as soon as the page can, and a test that the
// state still holds (asked as the measurement starts and as it ends: a render
// that rebuilt the field, or focus gone elsewhere, would make the figure that
// of another state).
const VIEW_STATES = {
  'tools-search': {
    hash: 'tools',
    script: `(function f(){const i=document.getElementById('tool-search-input');if(i)i.focus();else setTimeout(f,20);})();`,
    holds: `document.hasFocus()&&document.activeElement===document.getElementById('tool-search-input')`,
  },
};
const only = process.argv.find((a) => a.startsWith('--views='));
const VIEWS = only ? only.slice(8).split(',') : ALL_VIEWS;
// --still: every CSS animation off, to tell the loops' cost from the rest.
// OSTRAKIT_BENCH_CSS: style rules added to every view, to find what a figure costs
// (e.g. '.tools-scroll { overflow: hidden }').
const addedCss = (process.argv.includes('--still') ? '*,*::before,*::after{animation:none!important}' : '') +
  (process.env.OSTRAKIT_BENCH_CSS ?? '');
const stillCss = addedCss
  ? `document.addEventListener('DOMContentLoaded',()=>{const s=document.createElement('style');s.textContent=${JSON.stringify(addedCss)};document.head.append(s);});`
  : '';

// Percent of one core used by the program's process tree over `seconds`,
// after the page at `url` has loaded and settled.
async function idleCost(url, script, drawnAsShell = false) {
  const display = await startDisplay();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-idle-'));
  const events = path.join(home, 'events');
  const env = {
    ...process.env, DISPLAY: display.display, HOME: home, XDG_CONFIG_HOME: `${home}/.config`, XDG_DATA_HOME: `${home}/.local/share`,
    XDG_CACHE_HOME: `${home}/.cache`, NO_AT_BRIDGE: '1', OSTRAKIT_TEST_EVENTS: events,
  };
  if (script) env.OSTRAKIT_BENCH_SCRIPT = script;
  if (drawnAsShell && shellDrawsWithoutCompositing()) env.OSTRAKIT_BENCH_NO_COMPOSITING = '1';
  const proc = spawn(bareBin, [url], { env, stdio: 'ignore' });
  try {
    for (let i = 0; i < 3000 && !(fs.existsSync(events) && fs.readFileSync(events, 'utf8').includes('dom-ready')); i++) await sleep(10);
    await sleep(settleMs);
    const t0 = cpuSnapshot(proc.pid);
    await sleep(seconds * 1000);
    const cost = (cpuSecondsBetween(t0, cpuSnapshot(proc.pid)) / seconds) * 100;
    const notes = fs.readFileSync(events, 'utf8').split('\n').filter((l) => l.startsWith('note ')).map((l) => l.slice(5));
    return { cost, notes };
  } finally {
    proc.kill('SIGTERM');
    await new Promise((r) => proc.on('exit', r));
    fs.rmSync(home, { recursive: true, force: true });
    await display.stop();
  }
}

// Runs the jobs (functions returning promises) at most `width` at a time; their
// results in the jobs' order.
async function inTurns(jobs, width) {
  const results = new Array(jobs.length);
  let next = 0;
  const lane = async () => { while (next < jobs.length) { const i = next++; results[i] = await jobs[i](); } };
  await Promise.all(Array.from({ length: Math.min(width, jobs.length) }, lane));
  return results;
}

const backend = await startFakeBackend();
// A catalogue of 60 tools in the hall's categories, more than one screen holds.
const CATS = ['version', 'client', 'other', 'engine', ''];
const tools = Array.from({ length: 60 }, (_, i) => ({
  tool_key: `idle_tool_${i}`, name: `工具 ${i}`, category: CATS[i % CATS.length], version: `1.${i % 7}.0`,
  description: `第 ${i} 个工具`, use_count: i * 37, install_dir: `tools/t${i}`, exe_path: `t${i}.exe`, launch_args: '',
}));
backend.on('GET', '/api/tools', () => ({ status: 200, json: { code: 0, msg: '', data: { tools, quotas: {} } } }));
const ui = await startUiServer({ apiBase: backend.url });
// The peers: a static page, and the same with a focused text field, whose
// blinking caret has the engine draw and composite a frame at every blink (the
// least a page that waits for typing can cost).
const PEER_PAGES = {
  '/': '<!DOCTYPE html><html><body style="font:14px sans-serif;margin:40px">A static page.</body></html>',
  '/field': '<!DOCTYPE html><html><body style="font:14px sans-serif;margin:40px"><label>Account <input autofocus></label></body></html>',
};
const still = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(PEER_PAGES[req.url] ?? PEER_PAGES['/']);
});
await new Promise((r) => still.listen(0, '127.0.0.1', r));
try {
  const session = (name, admin) => ({
    token: backend.issueToken(name), user: JSON.stringify({ username: name, is_admin: admin, invite_prompt_off: 1 }),
  });
  const users = { alice: session('alice', false), root: session('root', true) };
  const viewJob = (view) => () => {
    // The session and the key, before the page's own scripts run.
    const script = stillCss + `Object.defineProperty(window,'ostrakitKey',{value:${JSON.stringify(ui.key)},writable:false,enumerable:false,configurable:false});` +
      (view === 'login' ? 'localStorage.clear();' : (({ token, user }) => `localStorage.setItem('ostra_token',${JSON.stringify(token)});localStorage.setItem('ostra_user',${JSON.stringify(user)});`)(users[view === 'fbadmin' ? 'root' : 'alice']));
    const state = VIEW_STATES[view];
    // The state's test, run shortly after the measurement starts and shortly
    // before it ends (the page's clock starts a moment before DOMContentLoaded).
    const probe = state?.holds
      ? [settleMs + 1000, settleMs + seconds * 1000 - 1000].map((t) => `setTimeout(()=>window.webkit.messageHandlers.ostrakitBenchNote.postMessage((${state.holds})?'held':'lost'),${t});`).join('')
      : '';
    return idleCost(`${ui.url}#/${state?.hash ?? view}`, script + (state?.script ?? '') + probe, true).then((r) => ({ ...r, probe }));
  };
  const port = still.address().port;
  const [peerRun, fieldRun, ...viewRuns] = await inTurns([
    () => idleCost(`http://127.0.0.1:${port}/`), () => idleCost(`http://127.0.0.1:${port}/field`), ...VIEWS.map(viewJob),
  ], 6);
  const peer = peerRun.cost, fieldPeer = fieldRun.cost;
  say(`the page at rest, ${seconds} s per view, % of one core (program, web and network processes)`);
  say(`  the views drawn as the shell draws here: ${shellDrawsWithoutCompositing() ? 'without compositing (no GPU render node)' : 'composited (a GPU render node is there)'}`);
  say(`  static page (bare program): ${peer.toFixed(1)} %`);
  say(`  static page with a focused text field (bare program): ${fieldPeer.toFixed(1)} %`);
  // An absolute goal: a ratio to a peer that costs next to nothing says little.
  if (figuresOnly) {
    figure({ figure: 'a still page, CPU: the bare program on a static page', unit: '% of a core', ours: peer, peer: null, peerName: '', better: 'lower', goal: 'the floor' });
    figure({ figure: 'a still page, CPU: the bare program on a focused text field', unit: '% of a core', ours: fieldPeer, peer: null, peerName: '', better: 'lower', goal: 'the floor with a caret' });
  }
  let worst = 0;
  VIEWS.forEach((view, i) => {
    const { cost, notes, probe } = viewRuns[i];
    if (probe && (notes.length !== 2 || notes.some((n) => n !== 'held'))) {
      console.error(`idle bench: ${view}: the view left its state while it was measured (${notes.join(', ') || 'no answer'}); no figure`);
      process.exitCode = 1;
      return;
    }
    worst = Math.max(worst, cost);
    say(`  ${view}: ${cost.toFixed(1)} %`);
    if (figuresOnly) figure({ figure: `a still page, CPU: ${view}`, unit: '% of a core', ours: cost, peer: null, peerName: '', better: 'lower', goal: 'ours <= 10 %' });
  });
  say(`  busiest view: ${worst.toFixed(1)} % (goal <= 10 %)`);
} finally {
  still.close();
  await ui.close();
  await backend.close();
}
