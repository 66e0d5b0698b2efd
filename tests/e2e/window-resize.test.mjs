// Each element of the edge layer resizes the window in its own direction, through the
// window manager's size loop, with real pointer input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay } from './lib/shell.mjs';
import { openShell, settledGeometry, mouseDrag } from './lib/window.mjs';

let x;
let win;
before(async () => {
  x = await startDisplay();
  win = await openShell(x);
});
after(async () => {
  await win?.close();
  await x?.stop();
});

// Where to press inside the window (w × h) for each element, and which sides follow a
// pointer move of (+30, +20).
const DX = 30;
const DY = 20;
const edges = [
  { id: 'rz-l', code: 10, at: (w, h) => [2, h / 2], expect: { x: DX, width: -DX } },
  { id: 'rz-r', code: 11, at: (w, h) => [w - 3, h / 2], expect: { width: DX } },
  { id: 'rz-t', code: 12, at: (w, h) => [w / 2, 2], expect: { y: DY, height: -DY } },
  { id: 'rz-tl', code: 13, at: () => [5, 5], expect: { x: DX, width: -DX, y: DY, height: -DY } },
  { id: 'rz-tr', code: 14, at: (w) => [w - 6, 5], expect: { width: DX, y: DY, height: -DY } },
  { id: 'rz-b', code: 15, at: (w, h) => [w / 2, h - 3], expect: { height: DY } },
  { id: 'rz-bl', code: 16, at: (w, h) => [5, h - 6], expect: { x: DX, width: -DX, height: DY } },
  { id: 'rz-br', code: 17, at: (w, h) => [w - 6, h - 6], expect: { width: DX, height: DY } },
];

for (const e of edges) {
  test(`${e.id} (${e.code}) resizes its own sides`, async () => {
    const g0 = await settledGeometry(win);
    const [px, py] = e.at(g0.width, g0.height).map(Math.round);
    const from = { x: g0.x + px, y: g0.y + py };
    await mouseDrag(x.display, from, { x: from.x + DX, y: from.y + DY }, { steps: 6, until: { shell: win.shell, prefix: `resize ${e.code}` } });
    const want = { ...g0 };
    for (const [k, d] of Object.entries(e.expect)) want[k] += d;
    assert.deepEqual(await settledGeometry(win), want);
  });
}
