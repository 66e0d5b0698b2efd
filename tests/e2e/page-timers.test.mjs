// The page's timers on the fake clock, each from both sides: nothing has happened
// 1 ms before its time, and it has happened by its time. One table; each row opens
// its page, starts what arms the timer and counts what the timer does.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './lib/harness.mjs';
import { PROGRESS, scriptToolRoutes } from './lib/tool-shell.mjs';
import { waitFor } from './lib/shell.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => {
  h.backend.reset();
  const tool = (key, name) => ({ tool_key: key, name, category: 'version', version: '1.0.0', description: name, use_count: 0,
    install_dir: 'tools/' + key, exe_path: key + '.exe', launch_args: '' });
  const tools = [tool('map_editor', '地图编辑器'), tool('drop_rate', '爆率调整')];
  h.backend.on('GET', '/api/tools', () => ({ status: 200, json: { code: 0, msg: '', data: { tools, quotas: {} } } }));
  h.backend.on('POST', '/api/tools/use', () => ({ status: 200, json: { code: 0, msg: 'ok', data: null } }));
});

const ALICE = { username: 'alice', is_admin: false, invite_prompt_off: 1 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A page with the fake clock, opened with a session at `hash`; once `ready` (a
// selector or a function run in the page) holds, its clock is paused.
async function openPaused(hash, ready, prepare) {
  const page = await h.newPage();
  const ctx = prepare ? await prepare(page) : {};
  await page.clock.install({ time: new Date('2026-12-10T08:00:00') });
  await h.openWithSession(page, ALICE, hash);
  if (typeof ready === 'function') await page.waitForFunction(ready);
  else await page.waitForSelector(ready);
  await page.clock.pauseAt(new Date('2026-12-10T08:01:00'));
  return { page, ctx };
}

// Counts the page's requests whose address contains `part`.
function countRequests(page, part) {
  let n = 0;
  page.on('request', (r) => { if (r.url().includes(part)) n++; });
  return () => n;
}

// Waits, from outside the page, for `fn` to hold in it: Playwright's own waits
// poll on the page's timers, which stand still while the clock is paused.
const shown = (page, what, fn) => waitFor(what, () => page.evaluate(fn), { timeout: 5000 });

const calls = (method, path) => h.backend.calls(method, path).length;

const timers = [
  {
    name: 'the search re-renders 250 ms after the last key',
    ticks: [250],
    open: () => openPaused('#/tools', '.tool-grid', (page) => scriptToolRoutes(page)),
    async start({ page }) {
      const base = calls('GET', '/api/tools');
      await page.fill('#tool-search-input', '地');
      await page.clock.runFor(200);  // a second key restarts the wait
      await page.fill('#tool-search-input', '地图');
      return () => calls('GET', '/api/tools') - base;
    },
  },
  {
    name: 'a download polls its progress every 500 ms',
    ticks: [500, 500, 500],
    open: () => openPaused('#/tools', () => document.getElementById('tv-map_editor')?.textContent === 'v5.2.0', async (page) => {
      const shell = await scriptToolRoutes(page, {
        policies: { mapmake: 'open=1\nupdate1 = 5.2.0\r\nupdate2 = http://127.0.0.1:18088/tools/map_editor-5.2.0.zip\r\n' },
      });
      shell.plan = () => [PROGRESS.accepted, PROGRESS.data(50, 200), PROGRESS.data(100, 200), PROGRESS.done];
      return { polls: countRequests(page, '/app/tool/dlprogress') };
    }),
    async start({ page, ctx }) {
      await page.click('#tb-map_editor');
      // The button says so just before the poll's interval is set.
      await shown(page, 'the button saying 连接中...', () => document.getElementById('tb-map_editor').textContent === '连接中...');
      return ctx.polls;
    },
  },
  {
    name: 'a toast hides 2600 ms after it shows',
    ticks: [2600],
    open: () => openPaused('#/tools', '#view-container .view-title'),
    async start({ page }) {
      await page.evaluate(() => toast('一条提示'));
      return () => page.evaluate(() => (document.querySelector('.toast.show') ? 0 : 1));
    },
  },
  {
    name: 'the heartbeat beats every five minutes',
    ticks: [300000, 300000],
    open: () => openPaused('#/tools', '#view-container .view-title'),
    async start({ page }) {
      const before = calls('POST', '/api/client/heartbeat');
      await page.evaluate(() => { stopHeartbeat(); startHeartbeat(); });
      await waitFor('the heartbeat at the start', () => calls('POST', '/api/client/heartbeat') > before, { timeout: 5000 });
      const base = calls('POST', '/api/client/heartbeat');
      return () => calls('POST', '/api/client/heartbeat') - base;
    },
  },
  {
    name: 'a closed banner leaves the document 400 ms later',
    ticks: [400],
    open: () => openPaused('#/tools', '#view-container .view-title'),
    async start({ page }) {
      await page.evaluate(() => showPushNotice('一', '', ''));
      await shown(page, 'the banner', () => document.querySelector('#pushNoticeBar'));
      await page.evaluate(() => closePushNotice());
      return () => page.evaluate(() => (document.querySelector('#pushNoticeBar') ? 0 : 1));
    },
  },
  {
    name: 'the closed notice centre leaves the document 300 ms later',
    ticks: [300],
    open: () => openPaused('#/tools', '#view-container .view-title'),
    async start({ page }) {
      h.backend.on('GET', '/api/push/list', () => ({ status: 200, json: { code: 0, msg: '', data: [] } }));
      await page.evaluate(() => { openNoticeCenter(); });
      await shown(page, 'the empty notice list', () => document.querySelector('#noticeList .notice-empty')?.textContent === '暂无公告');
      await page.evaluate(() => closeNoticeCenter());
      return () => page.evaluate(() => (document.querySelector('.notice-card') ? 0 : 1));
    },
  },
  {
    // Frames come every 16 ms, so the last one may land up to a frame late.
    name: 'a use count rolls for 800 ms, then shows its formatted text',
    ticks: [800],
    frame: 16,
    open: () => openPaused('#/tools', '#view-container .view-title'),
    async start({ page }) {
      await page.evaluate(() => {
        const el = document.createElement('span');
        el.id = 'roll-probe';
        document.body.appendChild(el);
        animateCount(el, 123456);
      });
      return () => page.evaluate(() => (document.getElementById('roll-probe').textContent === '12.3万' ? 1 : 0));
    },
  },
];

test('every page timer: not before its time, and by it', async () => {
  for (const t of timers) {
    console.log(`# ${t.name}`);
    const { page, ctx } = await t.open();
    const count = await t.start({ page, ctx });
    let n = 0;
    for (const ms of t.ticks) {
      await page.clock.runFor(ms - 1);
      await sleep(60); // what a premature timer sent or changed has time to show
      assert.equal(await count(), n, `${t.name}: happened before ${ms} ms`);
      await page.clock.runFor(1 + (t.frame || 0));
      n++;
      await waitFor(`${t.name}: number ${n}, ${ms} ms after the last`, async () => (await count()) >= n, { timeout: 3000 });
      assert.equal(await count(), n, `${t.name}: happened more than once`);
    }
    assert.deepEqual(page.jsErrors, [], t.name);
    await h.closePages();
  }
});
