// The frameless main window under a real window manager: the set-up, the title bar's
// move, double-click and buttons, and the window routes' guards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, findWindow, geometry, windowProperty, waitFor, sleep, xdo } from './lib/shell.mjs';
import {
  launch, openShell, waitFrameless, settledGeometry, mouseDrag, click, buttonPoint, isMaximised, countEvents, BAR_HEIGHT,
} from './lib/window.mjs';

let x;
before(async () => {
  x = await startDisplay();
});
after(async () => {
  await x?.stop();
});

const centred = (g) => ({ x: (x.width - 1280) / 2, y: (x.height - 820) / 2, width: 1280, height: 820, mapped: true });

test('the window loses its frame but keeps its outer 1280×820 rectangle, centred', async (t) => {
  const win = await openShell(x);
  t.after(() => win.close());
  assert.deepEqual(await settledGeometry(win), centred());
  assert.match(await windowProperty(win.wid, '_MOTIF_WM_HINTS', x.display), /= 0x2, 0x0,/);
  assert.match(win.frameLog(),
    /^\d\d:\d\d:\d\d Ostrakit启动 frameless v2\(边缘resize\+还原toggle\) exe目录=\/.+\/bin\n$/);
});

test('the window maps only once the page has drawn its first view, frameless from its first frame', async (t) => {
  const s = await launch(x);
  t.after(() => s.close());
  const wid = await findWindow({ pid: s.shell.proc.pid, display: x.display });
  // Read at once on the first sight of the mapped window, well before the 500 ms set-up.
  const [hints, events] = [await windowProperty(wid, '_MOTIF_WM_HINTS', x.display), s.shell.events()];
  assert.match(hints, /= 0x2, 0x0,/);
  const at = (prefix) => events.findIndex((l) => l.startsWith(prefix));
  assert.ok(at('dom-ready') >= 0 && at('window-shown') > at('dom-ready'), events.join('\n'));
});

test('window routes before the set-up answer ok and change nothing', async (t) => {
  const s = await launch(x);
  t.after(() => s.close());
  // The window is created after the service listens and changed 500 ms later.
  for (const r of ['/app/win/min', '/app/win/max', '/app/win/resize?ht=17', '/app/win/drag', '/app/win/close']) {
    assert.deepEqual(await s.json(r), { status: 200, body: { ok: true } }, r);
  }
  const wid = await findWindow({ pid: s.shell.proc.pid, display: x.display });
  await waitFrameless(wid, x.display);
  await sleep(500);
  assert.equal(s.shell.proc.exitCode, null, 'still running');
  const win = { geo: () => geometry(wid, x.display) };
  assert.deepEqual(await settledGeometry(win), centred());
});

test('a drag on the title bar moves the window with the pointer', async (t) => {
  const win = await openShell(x);
  t.after(() => win.close());
  const g0 = await win.geo();
  const from = { x: g0.x + 500, y: g0.y + BAR_HEIGHT / 2 };
  await mouseDrag(x.display, from, { x: from.x + 120, y: from.y + 70 }, { until: { shell: win.shell, prefix: 'drag' } });
  const g1 = await settledGeometry(win);
  assert.deepEqual(g1, { ...g0, x: g0.x + 120, y: g0.y + 70 });
  // A press on the buttons is not a drag.
  await mouseDrag(x.display, { x: g1.x + g1.width - 160, y: g1.y + 17 }, { x: g1.x + g1.width - 260, y: g1.y + 117 });
  assert.deepEqual(await settledGeometry(win), g1);
});

test('a double-click on the title bar maximises, another restores', async (t) => {
  const win = await openShell(x);
  t.after(() => win.close());
  const g0 = await win.geo();
  await click(x.display, { x: g0.x + 400, y: g0.y + 17 }, 2);
  await waitFor('maximised', async () => isMaximised(await win.state()));
  assert.deepEqual(await settledGeometry(win), { x: 0, y: 0, width: x.width, height: x.height, mapped: true });
  // The same point of the window again: presses within the double-click time would
  // count on as a triple click.
  await sleep(800);
  await click(x.display, { x: 400, y: 17 }, 2);
  await waitFor('restored', async () => !isMaximised(await win.state()));
  assert.deepEqual(await settledGeometry(win), g0);
});

test('while maximised, neither the edge layer nor the resize route resizes', async (t) => {
  const win = await openShell(x);
  t.after(() => win.close());
  assert.deepEqual(await win.json('/app/win/max'), { status: 200, body: { ok: true } });
  await waitFor('maximised', async () => isMaximised(await win.state()));
  const full = await settledGeometry(win);
  // Bottom-right corner element, then the route itself while the button is held.
  await mouseDrag(x.display, { x: full.width - 4, y: full.height - 4 }, { x: full.width - 200, y: full.height - 150 });
  assert.deepEqual(await settledGeometry(win), full);
  assert.equal(countEvents({ shell: win.shell, prefix: 'resize ' }), 0, 'no size loop was started');
  assert.ok(isMaximised(await win.state()));
  // /app/win/max toggles back.
  await win.json('/app/win/max');
  await waitFor('restored', async () => !isMaximised(await win.state()));
  assert.deepEqual(await settledGeometry(win), centred());
});

test('the resize route acts only on codes 10 to 17', async (t) => {
  const win = await openShell(x);
  t.after(() => win.close());
  // Holds the button on the page's background and asks for a resize by the route.
  // With `taken`, the moves wait until the shell has started the size loop.
  const resizes = () => countEvents({ shell: win.shell, prefix: 'resize ' });
  async function pressAndAsk(query, taken = false) {
    const g = await win.geo();
    const p = { x: g.x + 100, y: g.y + 400 };
    await xdo(x.display, 'mousemove', p.x, p.y);
    await sleep(60);
    await xdo(x.display, 'mousedown', 1);
    await sleep(150);
    const before = resizes();
    const reply = await win.json('/app/win/resize' + query);
    if (taken) await waitFor('the size loop', () => resizes() > before);
    await sleep(150);
    for (let i = 1; i <= 5; i++) {
      await xdo(x.display, 'mousemove', p.x + 10 * i, p.y + 8 * i);
      await sleep(25);
    }
    await sleep(150);
    await xdo(x.display, 'mouseup', 1);
    return reply;
  }
  const g0 = await win.geo();
  for (const q of ['?ht=9', '?ht=18', '?ht=abc', '', '?ht=', '?ht=-12', '?ht=%2B12', '?ht=4294967308', '?ht=2']) {
    assert.deepEqual(await pressAndAsk(q), { status: 200, body: { ok: true } }, q);
    assert.deepEqual(await settledGeometry(win), g0, q);
  }
  assert.equal(resizes(), 0, 'no invalid code reached the window');
  // The control: a valid code does resize (bottom-right grows with the pointer).
  await pressAndAsk('?ht=017', true);
  assert.deepEqual(await settledGeometry(win), { ...g0, width: g0.width + 50, height: g0.height + 40 });
});

test('the minimise, maximise and close buttons', async (t) => {
  const win = await openShell(x);
  t.after(() => win.close());
  const g0 = await win.geo();

  await click(x.display, buttonPoint(g0, 2));
  await waitFor('minimised', async () => (await win.state()).includes('HIDDEN'));
  assert.equal((await win.geo()).mapped, false);
  await xdo(x.display, 'windowactivate', win.wid);
  await waitFor('shown again', async () => (await win.geo()).mapped);
  assert.deepEqual(await settledGeometry(win), g0);

  await click(x.display, buttonPoint(g0, 1));
  await waitFor('maximised', async () => isMaximised(await win.state()));
  const full = await settledGeometry(win);
  await click(x.display, buttonPoint(full, 1));
  await waitFor('restored', async () => !isMaximised(await win.state()));
  assert.deepEqual(await settledGeometry(win), g0);

  await click(x.display, buttonPoint(g0, 0));
  const end = await Promise.race([win.shell.exited, sleep(10000).then(() => 'timeout')]);
  assert.deepEqual(end, { code: 0, signal: null });
});
