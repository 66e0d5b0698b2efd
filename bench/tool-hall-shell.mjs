// The tool hall in the shell's own window (the Linux engine, WebKitGTK, software
// rendering on Xvfb): the same timing run as bench/tool-hall.mjs, each figure the
// scripting of the render and the style and layout it leaves, with the goals for this
// engine (the first category and a settled search at most 16 ms, all 300 cards at most
// 30 ms); and the web process's memory with 300 cards against the empty hall (goal: it
// grows by at most 40 MB).
//
// The run goes into the page through the dev build's test script: it signs the page in
// with a made-up session, answers every request from memory, and posts what it measured
// to the shell's test events.
//
//   node bench/tool-hall-shell.mjs [runs] [--figures]     (default 20; needs a dev build)
//
// OSTRAKIT_BENCH_CSS: style rules added to the page for the run, to find what a figure
// costs (e.g. '.tool-card::before { animation: none }').
// OSTRAKIT_BENCH_SETTLE_MS: the pause before each memory reading (default 8000).
// OSTRAKIT_BENCH_ROUNDS: how many times the first render is timed (default 21).
import fs from 'node:fs';
import { sleep, startDisplay, startShell, waitFor } from '../tests/e2e/lib/shell.mjs';
import { answerFromMemory, hallTools, reportHall, timeHall } from './lib/hall.mjs';
import { ownSchedulingGroup } from './lib/group.mjs';
import { processTree } from './lib/proc.mjs';

// The shell and its web engine run in the bench's own scheduling group, raised above the
// other sessions': the figures are a few milliseconds each, and with the machine busy
// elsewhere they moved by more than a tenth run to run while the page took turns with
// other sessions' work.
const raised = await ownSchedulingGroup();

const runs = Number(process.argv.find((a, i) => i >= 2 && /^\d+$/.test(a)) ?? 40);
// The first render has one sample per page: the timing run repeats it this many times,
// each from the empty hall with no card built (the first one of the page, cold, goes
// before the memory reading and is shown apart).
const rounds = Number(process.env.OSTRAKIT_BENCH_ROUNDS ?? 21);
const figuresOnly = process.argv.includes('--figures');

// Runs in the page at DOMContentLoaded, before the page starts: the session, the hall's
// neighbour view to start from, the requests answered from memory; then the empty hall
// for the first memory reading, the first render of all 300 cards for the second, and
// the timing run. Each step is posted.
const script = `(() => {
  const post = (what, data) => window.webkit.messageHandlers.ostrakitTest.postMessage('bench ' + what + ' ' + JSON.stringify(data ?? null));
  localStorage.setItem('ostra_token', 'bench-token');
  localStorage.setItem('ostra_user', JSON.stringify({ username: 'bench', is_admin: false }));
  location.hash = '#/down';
  const extra = document.createElement('style');
  extra.textContent = ${JSON.stringify(process.env.OSTRAKIT_BENCH_CSS ?? '')};
  document.head.appendChild(extra);
  const setList = (${answerFromMemory})([]);
  const hallTools = ${JSON.stringify(hallTools)};
  const timeHall = ${timeHall};
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // Before each memory reading: time for the engine's collector and allocator to settle.
  const settle = ${Number(process.env.OSTRAKIT_BENCH_SETTLE_MS ?? 8000)};
  const settled = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  (async () => {
    try {
      for (let i = 0; i < 200 && !document.querySelector('.down-card'); i++) await pause(50);
      const box = document.getElementById('view-container');
      state.toolCat = null;
      state.toolSearchKey = '';
      // Rendered twice: the engine takes its working set of frame buffers (two
      // window-sized buffers and their shared memory, about 14 MB here) at the second
      // render whatever it shows, so a reading after one render would count them as
      // the cards' cost.
      await renderTools(box);
      await settled();
      await renderTools(box);
      await settled();
      await pause(settle);
      post('empty');
      await pause(3000); // the reading
      setList(hallTools);
      const { first, firstLater } = await timeHall({ n: 0, rest: false });
      await settled();
      await pause(settle);
      post('full', { cards: box.querySelectorAll('.tool-card').length });
      await pause(3000); // the reading
      // A round starts from the empty catalogue (the hall forgets every card), after the
      // decoration of the last one has run its course.
      const newRound = async () => {
        setList([]);
        state.toolCat = null;
        state.toolSearchKey = '';
        await renderTools(box);
        await pause(1000);
        setList(hallTools);
      };
      const timings = await timeHall({ n: ${runs}, rounds: ${rounds}, newRound });
      post('timings', { ...timings, cold: { first, firstLater } });
    } catch (e) {
      post('failed', String(e && e.stack || e));
    }
  })();
})()`;

// The resident memory of the shell's web process, in kB (the engine's helper below the
// shell whose name starts with WebKitWebProces).
function webProcessRss(root) {
  for (const pid of processTree(root)) {
    let comm = '';
    try { comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch {}
    if (comm.startsWith('WebKitWebProces')) {
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      return m ? Number(m[1]) : null;
    }
  }
  return null;
}

const x = await startDisplay();
let shell;
try {
  shell = await startShell({ script, env: { DISPLAY: x.display, MESA_SHADER_CACHE_DISABLE: 'true' } });
  const step = async (what, timeout) => {
    const line = await shell.waitEvent(`dom-ready bench ${what} `, timeout).catch(() => {
      const failed = shell.events().find((l) => l.startsWith('dom-ready bench failed '));
      throw new Error(failed ? failed.slice(23) : `the page never reached "${what}"`);
    });
    return JSON.parse(line.slice(`dom-ready bench ${what} `.length));
  };
  await step('empty', 60000);
  await sleep(1000);
  const empty = webProcessRss(shell.proc.pid);
  const full = await step('full', 60000);
  await sleep(1000);
  const loaded = webProcessRss(shell.proc.pid);
  const result = await step('timings', 300000);
  if (!figuresOnly) console.log(`tool hall in the shell's window (WebKitGTK), ${hallTools.length} tools, ${runs} runs, ${rounds} first renders${raised ? '' : '; the bench could not raise its priority'}`);
  reportHall(result, { engine: 'WebKitGTK', figuresOnly, total: true });
  if (empty != null && loaded != null) {
    const grew = (loaded - empty) / 1024;
    if (figuresOnly) {
      console.log(`FIGURE ${JSON.stringify({ figure: `tool hall in WebKitGTK: web process growth with ${full.cards} cards`, unit: 'MB', ours: grew, peer: null, peerName: '', better: 'lower', goal: 'ours <= 40 MB' })}`);
    } else {
      console.log(`web process: ${(empty / 1024).toFixed(1)} MB with the empty hall, ${(loaded / 1024).toFixed(1)} MB with ${full.cards} cards: grows ${grew.toFixed(1)} MB (goal ≤ 40 MB)`);
    }
  } else if (!figuresOnly) {
    console.log('web process: not found, memory not measured');
  }
} finally {
  await shell?.stop();
  shell?.cleanup();
  await x.stop();
}
