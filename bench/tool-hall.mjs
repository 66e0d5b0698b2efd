// Tool hall benchmark: the hall with 300 tools rendered in Chromium (the page served by
// the local service's test stand-in, the catalogue by the page tests' fake backend).
// Two figures, each the median and the 95th percentile over the runs:
//   render   one full render of the hall: building the cards' markup, parsing it,
//            binding the page and starting the decoration (goal: at most 50 ms), for
//            the first category (60 cards) and for all 300 cards at once;
//   search   one settled search re-render, the same work for a keyword that lists a
//            tenth of the tools (goal: at most 16 ms, one frame).
// Every request is answered from memory (a stand-in for fetch), so only the page's own
// scripting is measured, its backend client's reading of the catalogue included; the
// shell's installed checks and policy texts answer at once with "not installed" and no
// text.
//
//   node bench/tool-hall.mjs [runs]      (default 30; needs npm ci and Debian's chromium)
import { chromium } from 'playwright-core';
import { startFakeBackend } from '../tests/e2e/lib/fake-backend.mjs';
import { startUiServer } from '../tests/e2e/lib/ui-server.mjs';
import { CHROMIUM_ARGS, defineShellKey } from '../tests/e2e/lib/harness.mjs';

const runs = Number(process.argv[2] ?? 30);
const KEYS = ['ui_editor', 'tarrowby_wanneng', 'map_editor', 'vell_engine_cvt', 'cq2vell', 'res_editor', 'game_edit', 'cq_map',
  'vell_map', 'action_editor', 'magic_anim', 'res_calc', 'item_editor', 'mat_stitch', 'map_simple', 'drop_rate', 'char_find',
  'char_replace', 'batch_rename', 'ftp_transfer'];
const CATS = ['version', 'client', 'other', 'engine', ''];

// 300 tools: the known keys first (their icons, badges and sources), then keys of their own.
const tools = Array.from({ length: 300 }, (_, i) => ({
  tool_key: i < KEYS.length ? KEYS[i] : `bench_tool_${i}`,
  name: (i % 10 === 0 ? '地图' : '工具') + ' ' + i,
  category: CATS[i % CATS.length],
  version: `1.${i % 7}.${i % 13}`,
  description: `第 ${i} 个工具的说明,用于测量渲染时间\n第二行说明`,
  use_count: (i * 3733) % 25000,
  install_dir: `tools/t${i}`,
  exe_path: `t${i}.exe`,
  launch_args: '',
}));

const stats = (a) => {
  const s = [...a].sort((x, y) => x - y);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p95: at(0.95) };
};

const backend = await startFakeBackend();
const ui = await startUiServer({ apiBase: backend.url });
const browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 786 } });
  await defineShellKey(context, ui.key);
  const page = await context.newPage();
  const token = backend.issueToken('alice');
  await page.goto(ui.url + '#/login');
  await page.evaluate((t) => {
    localStorage.setItem('ostra_token', t);
    localStorage.setItem('ostra_user', JSON.stringify({ username: 'alice', is_admin: false }));
  }, token);
  await page.goto(ui.url + '#/down');
  await page.reload();
  await page.waitForSelector('.down-card');

  const result = await page.evaluate(async ({ list, n }) => {
    // Every request the page makes is answered from memory: the catalogue, the points, and
    // the shell's installed checks ("not installed") and policy texts (empty).
    const catalogue = JSON.stringify({ code: 0, msg: '', data: { tools: list, quotas: { vell_map: 3 } } });
    const points = JSON.stringify({ code: 0, msg: '', data: { balance: 0 } });
    // A reply whose body is at hand: reading it takes no trip through the browser's
    // stream machinery, which would let other tasks run inside the timed render.
    window.fetch = (input) => {
      const url = new URL(String(input), location.href);
      const body = url.pathname === '/api/tools' ? catalogue : url.pathname === '/api/points' ? points
        : url.pathname === '/app/dlconf' ? '' : '{"installed":false}\n';
      return Promise.resolve({ ok: true, status: 200, text: () => Promise.resolve(body) });
    };
    const box = document.getElementById('view-container');
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const time = async (keyword) => {
      state.toolSearchKey = keyword;
      const t0 = performance.now();
      await renderTools(box);
      const t1 = performance.now();
      box.getBoundingClientRect(); // style and layout of the new cards
      const t2 = performance.now();
      await frame();
      await new Promise((r) => setTimeout(r, 50)); // let the decoration settle before the next run
      return { script: t1 - t0, layout: t2 - t1 };
    };
    state.toolCat = 'version';
    await time(''); // warm-up
    await time('地图');
    const render = [];
    const search = [];
    for (let i = 0; i < n; i++) {
      state.toolCat = null;
      render.push(await time(''));
      search.push(await time('地图'));
    }
    // Every tool at once: a keyword that every description holds.
    const all = [];
    for (let i = 0; i < n; i++) all.push(await time('说明'));
    const cards = box.querySelectorAll('.tool-card').length;
    return { render, search, all, cards };
  }, { list: tools, n: runs });

  const fmt = (x) => x.toFixed(1);
  const figuresOnly = process.argv.includes('--figures');
  const report = (label, rows, goal) => {
    const s = stats(rows.map((r) => r.script));
    const l = stats(rows.map((r) => r.layout));
    if (figuresOnly) {
      console.log(`FIGURE ${JSON.stringify({ figure: `tool hall, ${label}: scripting`, unit: 'ms', ours: s.median, peer: null, peerName: '', better: 'lower', goal: `ours <= ${goal} ms` })}`);
      return;
    }
    console.log(`${label}: scripting ${fmt(s.median)} ms median, ${fmt(s.p95)} ms p95 (goal ≤ ${goal} ms); ` +
      `style and layout ${fmt(l.median)} ms median`);
  };
  if (!figuresOnly) console.log(`tool hall benchmark, ${tools.length} tools, ${runs} runs, Chromium ${browser.version()}`);
  report('render (first category, 60 cards)', result.render, 50);
  report(`all ${result.cards} cards at once (search "说明")`, result.all, 50);
  report('settled search re-render ("地图", 30 cards)', result.search, 16);
} finally {
  await browser.close();
  await ui.close();
  await backend.close();
}
