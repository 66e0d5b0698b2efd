// Helpers of the window tests: the shell's frameless main window on a private display,
// driven with real pointer input.
import fs from 'node:fs';
import path from 'node:path';
import { startShell, findWindow, geometry, windowProperty, windowState, waitFor, sleep, xdo } from './shell.mjs';

export const BAR_HEIGHT = 34;
export const BUTTON_WIDTH = 46;

// The shell on display `x`, with what the window tests ask of it.
export async function launch(x, { env = {}, ...opts } = {}) {
  // Mesa's shader cache is no part of these tests, and it keeps being written for a
  // moment after a shell has closed itself.
  const shell = await startShell({ ...opts, env: { DISPLAY: x.display, MESA_SHADER_CACHE_DISABLE: 'true', ...env } });
  return {
    shell,
    origin: `http://127.0.0.1:${shell.port}`,
    async json(route) {
      const r = await shell.request(route);
      return { status: r.status, body: JSON.parse(r.body.toString('utf8')) };
    },
    frameLog() {
      const f = path.join(shell.home, '.config', 'Ostrakit', 'frame.log');
      return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '';
    },
    async close() {
      await shell.stop();
      try {
        shell.cleanup();
      } catch {
        /* a leftover temporary folder is not the test's failure */
      }
    },
  };
}

// Waits until the window has lost its frame.
export async function waitFrameless(wid, display) {
  await waitFor('the frameless change', async () =>
    /= 0, 0, 0, 0/.test(await windowProperty(wid, '_NET_FRAME_EXTENTS', display).catch(() => '')));
}

// Starts the shell and waits until its page has loaded and its window is frameless.
export async function openShell(x, options = {}) {
  const s = await launch(x, options);
  await s.shell.waitEvent('dom-ready ');
  const wid = await findWindow({ pid: s.shell.proc.pid, display: x.display });
  await waitFrameless(wid, x.display);
  // The title bar binds its controls once /app/ping has answered.
  await sleep(300);
  return { ...s, wid, geo: () => geometry(wid, x.display), state: () => windowState(wid, x.display) };
}

// Resolves the geometry once it has stopped changing for a moment.
export async function settledGeometry(win) {
  let last = await win.geo();
  for (let same = 0; same < 3; ) {
    await sleep(100);
    const g = await win.geo();
    same = JSON.stringify(g) === JSON.stringify(last) ? same + 1 : 0;
    last = g;
  }
  return last;
}

// Presses the primary button at `from`, holds it while the page tells the shell, then
// moves to `to` in steps and releases. With `until` (a shell and an event prefix) the
// hold lasts until the shell has logged one more such event, however busy the machine.
export async function mouseDrag(display, from, to, { steps = 10, hold = 500, until } = {}) {
  const seen = until ? countEvents(until) : 0;
  await xdo(display, 'mousemove', from.x, from.y);
  await sleep(60);
  await xdo(display, 'mousedown', 1);
  await sleep(hold);
  if (until) await waitFor(`event "${until.prefix}"`, () => countEvents(until) > seen, { timeout: 10000 });
  for (let i = 1; i <= steps; i++) {
    const px = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const py = Math.round(from.y + ((to.y - from.y) * i) / steps);
    await xdo(display, 'mousemove', px, py);
    await sleep(25);
  }
  // The page's request can reach the shell late while the web process is busy (it
  // repaints in software after each resize). A loop the window manager starts after the
  // last move would see no motion before the release, so the pointer stirs at the
  // target a few times first.
  for (let i = 0; i < 3; i++) {
    await sleep(100);
    await xdo(display, 'mousemove', to.x + 1, to.y);
    await xdo(display, 'mousemove', to.x, to.y);
  }
  await sleep(100);
  await xdo(display, 'mouseup', 1);
  await sleep(200);
}

// How many test events starting with `prefix` the shell has logged so far.
export function countEvents({ shell, prefix }) {
  return shell.events().filter((l) => l.startsWith(prefix)).length;
}

export async function click(display, p, repeat = 1) {
  await xdo(display, 'mousemove', p.x, p.y);
  await sleep(60);
  await xdo(display, 'click', '--repeat', repeat, '--delay', 80, 1);
}

// Screen position of a title bar button, counted from the right: 0 close, 1 maximise,
// 2 minimise.
export function buttonPoint(g, fromRight) {
  return { x: g.x + g.width - BUTTON_WIDTH * fromRight - BUTTON_WIDTH / 2, y: g.y + BAR_HEIGHT / 2 };
}

export const isMaximised = (st) => st.includes('MAXIMIZED_VERT') && st.includes('MAXIMIZED_HORZ');
