// What the tool hall benchmarks share: the catalogue of 300 tools and the timing run
// that goes inside the page, in Chromium (bench/tool-hall.mjs) and in the shell's own
// window (bench/tool-hall-shell.mjs).

const KEYS = ['ui_editor', 'tarrowby_wanneng', 'map_editor', 'vell_engine_cvt', 'cq2vell', 'res_editor', 'game_edit', 'cq_map',
  'vell_map', 'action_editor', 'magic_anim', 'res_calc', 'item_editor', 'mat_stitch', 'map_simple', 'drop_rate', 'char_find',
  'char_replace', 'batch_rename', 'ftp_transfer'];
const CATS = ['version', 'client', 'other', 'engine', ''];

// 300 tools: the known keys first (their icons, badges and sources), then keys of their own.
export const hallTools = Array.from({ length: 300 }, (_, i) => ({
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

// `mid`: the mean of the middle half of the samples (the quarter below and above left
// out), the figure reported: as robust to outliers as the median, and finer than the
// 1 ms clock WebKit gives the page, so two runs agree to a fraction of a millisecond
// where their medians would jump a whole one.
export const stats = (a) => {
  const s = [...a].sort((x, y) => x - y);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  const lo = Math.floor(s.length / 4);
  const middle = s.slice(lo, Math.max(lo + 1, s.length - lo));
  return { median: at(0.5), p95: at(0.95), mid: middle.reduce((x, y) => x + y, 0) / middle.length };
};

// Answers every request of the page from memory: the catalogue (`list`), the points,
// the shell's installed checks ("not installed") and policy texts (empty), and an empty
// success for any other backend call. Runs in the page; returns a function that swaps
// the catalogue.
export function answerFromMemory(list) {
  let catalogue = '';
  const setList = (l) => { catalogue = JSON.stringify({ code: 0, msg: '', data: { tools: l, quotas: { vell_map: 3 } } }); };
  setList(list);
  const points = JSON.stringify({ code: 0, msg: '', data: { balance: 0 } });
  const empty = JSON.stringify({ code: 0, msg: '', data: {} });
  // A reply whose body is at hand: reading it takes no trip through the browser's
  // stream machinery, which would let other tasks run inside the timed render.
  window.fetch = (input) => {
    const url = new URL(String(input), location.href);
    const p = url.pathname;
    const body = p === '/api/tools' ? catalogue : p === '/api/points' ? points
      : p === '/app/dlconf' ? '' : p.startsWith('/app/') ? '{"installed":false}\n' : empty;
    return Promise.resolve({ ok: true, status: 200, text: () => Promise.resolve(body), json: () => Promise.resolve(JSON.parse(body || '{}')) });
  };
  return setList;
}

// The timing run, inside the page (after answerFromMemory): the first render of all 300
// cards (every card built), then `n` renders of the first category, of a settled search
// and of all 300 cards at once, each timed as the render's scripting and the style and
// layout it leaves. It ends with all cards on screen. `first` or `rest` false leaves
// that part out. With `newRound` (an async function that brings the hall back to no
// card built and the catalogue to come, as before the first render), the first render
// is timed `rounds` times, each round from that state.
export async function timeHall({ n, first: withFirst = true, rest = true, rounds = 1, newRound = null }) {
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
  // The first render builds a screenful of cards at once and the rest in tasks of the
  // frames after: each of those tasks is timed too (its scripting and the style and
  // layout it leaves, each timer task of the page while the cards come in), and the
  // longest is reported beside the first screen.
  const timeFirst = async () => {
    const tasks = [];
    const plain = window.setTimeout;
    window.setTimeout = (fn, ms, ...args) => plain(() => {
      const t0 = performance.now();
      fn(...args);
      box.getBoundingClientRect();
      tasks.push(performance.now() - t0);
    }, ms);
    try {
      const screen = await time('说明');
      const want = hallToolCount();
      for (let i = 0; i < 600 && box.querySelectorAll('.tool-card').length < want; i++) await frame();
      await frame();
      return { screen, later: tasks.length ? Math.max(...tasks) : 0 };
    } finally {
      window.setTimeout = plain;
    }
  };
  const hallToolCount = () => (state.toolsCache || []).length;
  const firsts = [];
  for (let i = 0; withFirst && i < (newRound ? rounds : 1); i++) {
    if (newRound) await newRound();
    state.toolCat = 'version';
    firsts.push(await timeFirst());
  }
  const first = firsts.map((f) => f.screen);
  const firstLater = firsts.map((f) => ({ script: f.later, layout: 0 }));
  if (!rest) return { first, firstLater, cards: box.querySelectorAll('.tool-card').length };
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
  // The cards below the first screen may still be coming in.
  for (let i = 0; i < 600 && box.querySelectorAll('.tool-card').length < hallToolCount(); i++) await frame();
  const cards = box.querySelectorAll('.tool-card').length;
  return { first, firstLater, render, search, all, cards };
}

// One line per figure: text, or with `figuresOnly` the `FIGURE {json}` line of bench/run.sh.
export function reportHall(result, { engine, figuresOnly, total }) {
  if (!result.first.length) throw new Error('reportHall needs the first render');
  const fmt = (x) => x.toFixed(1);
  const report = (label, rows, goal) => {
    const s = stats(rows.map((r) => (total ? r.script + r.layout : r.script)));
    const c = stats(rows.map((r) => r.script));
    const l = stats(rows.map((r) => r.layout));
    const what = total ? 'scripting, style and layout' : 'scripting';
    if (figuresOnly) {
      console.log(`FIGURE ${JSON.stringify({ figure: `${engine === 'Chromium' ? 'tool hall' : `tool hall in ${engine}`}, ${label}: ${what}`, unit: 'ms', ours: s.mid, peer: null, peerName: '', better: 'lower', goal: `ours <= ${goal} ms` })}`);
      return;
    }
    console.log(`${label}: ${what} ${fmt(s.mid)} ms middle-half mean, ${fmt(s.median)} median, ${fmt(s.p95)} p95, ${rows.length} samples (goal ≤ ${goal} ms)` +
      (total ? ` (scripting ${fmt(c.mid)}, style and layout ${fmt(l.mid)} ms)` : `; style and layout ${fmt(l.mid)} ms`));
  };
  report(`first render of all ${result.cards} cards (each card built), the first screen`, result.first, total ? 30 : 50);
  if (result.cold && !figuresOnly) {
    const fmt1 = (r) => fmt(r.script + r.layout);
    console.log(`  the page's first render, cold (not counted): first screen ${result.cold.first.map(fmt1).join(', ')} ms, longest task after it ${result.cold.firstLater.map(fmt1).join(', ')} ms`);
  }
  report(`first render of all ${result.cards} cards, the longest task after the first screen`, result.firstLater, 16);
  report('render (first category, 60 cards)', result.render, total ? 16 : 50);
  report(`all ${result.cards} cards at once (search "说明")`, result.all, total ? 30 : 50);
  report('settled search re-render ("地图", 30 cards)', result.search, 16);
}
