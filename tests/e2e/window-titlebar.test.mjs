// The title bar as the page draws and binds it, served by the real shell: in Chromium
// with the key (the page as inside the shell) and without it (a plain browser), and
// screenshots of the shell window's own bar in both themes, kept under tests/artifacts/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startDisplay, screenshot, artifactsDir, run, waitFor } from './lib/shell.mjs';
import { openShell, BAR_HEIGHT } from './lib/window.mjs';

const CHROMIUM_ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

let x;
let win;
let browser;
before(async () => {
  x = await startDisplay();
  win = await openShell(x);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
});
after(async () => {
  await browser?.close();
  await win?.close();
  await x?.stop();
});

// A page on the shell's service. With the key it is the page inside the shell; window
// calls and link opening are caught and recorded instead of reaching the shell.
async function openPage(t, { key, theme } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  t.after(() => context.close());
  if (key) {
    await context.addInitScript((k) => {
      Object.defineProperty(window, 'ostrakitKey', { value: k, writable: false, enumerable: false, configurable: false });
    }, key);
  }
  if (theme) await context.addInitScript((th) => localStorage.setItem('ostra_theme', th), theme);
  const calls = [];
  await context.route(/\/app\/(win\/|openurl)/, async (route) => {
    const r = route.request();
    calls.push({ path: new URL(r.url()).pathname + new URL(r.url()).search, key: r.headers()['x-ostrakit-key'],
      body: r.postData() });
    await route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}\n' });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(win.origin + '/');
  return { page, calls, errors };
}

test('inside the shell: version, buttons, drag, double-click and the edge layer', async (t) => {
  const { page, calls, errors } = await openPage(t, { key: win.shell.key });
  await page.waitForFunction(() => document.querySelector('#tb-version').textContent !== '');
  assert.equal(await page.textContent('#tb-version'), 'V20261210');
  await page.waitForFunction(() => !document.querySelector('#rz-edges').hidden);

  const expectCalls = async (paths) => {
    await new Promise((r) => setTimeout(r, 150)); // let the requests land
    assert.deepEqual(calls.splice(0).map((c) => c.path), paths);
  };
  await page.click('#win-min');
  await page.click('#win-max');
  await page.click('#win-close');
  await expectCalls(['/app/win/min', '/app/win/max', '/app/win/close']);

  // A press on the bar is a drag; on its buttons it is not, and a secondary press is not.
  await page.mouse.move(400, BAR_HEIGHT / 2);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.down({ button: 'right' });
  await page.mouse.up({ button: 'right' });
  const btn = await page.locator('#win-min').boundingBox();
  await page.mouse.move(btn.x + 5, btn.y + btn.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await expectCalls(['/app/win/drag', '/app/win/min']);

  await page.dblclick('#titlebar', { position: { x: 300, y: 10 } });
  await expectCalls(['/app/win/drag', '/app/win/drag', '/app/win/max']);

  const edges = [['rz-t', 640, 2], ['rz-b', 640, 817], ['rz-l', 2, 400], ['rz-r', 1277, 400],
    ['rz-tl', 3, 3], ['rz-tr', 1276, 3], ['rz-bl', 3, 816], ['rz-br', 1276, 816]];
  for (const [, ex, ey] of edges) {
    await page.mouse.move(ex, ey);
    await page.mouse.down();
    await page.mouse.up();
  }
  await expectCalls(['12', '15', '10', '11', '13', '14', '16', '17'].map((c) => '/app/win/resize?ht=' + c));

  await page.click('#win-contact');
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(calls.length, 1);
  assert.equal(calls[0].path, '/app/openurl');
  assert.deepEqual(JSON.parse(calls[0].body), { url: 'http://127.0.0.1:18090/engine' });
  assert.ok(calls.every((c) => c.key === win.shell.key), 'every call carries the key');
  assert.deepEqual(errors, []);
});

test('in a plain browser the bar is hidden and nothing is bound', async (t) => {
  const { page, calls, errors } = await openPage(t);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#titlebar')).display === 'none');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).paddingTop), '0px');
  assert.equal(await page.evaluate(() => document.querySelector('#rz-edges').hidden), true);
  assert.equal(await page.textContent('#tb-version'), '');
  await page.evaluate(() => {
    for (const id of ['win-contact', 'win-min', 'win-max', 'win-close', 'nav-shop', 'nav-notice']) {
      document.getElementById(id).click();
    }
    document.getElementById('titlebar').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    document.getElementById('titlebar').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(calls, []);
  assert.equal(page.context().pages().length, 1, 'no browser window opened');
  assert.deepEqual(errors, []);
});

// Mean brightness and its spread (0-255) of a PNG, from ImageMagick.
async function tone(file) {
  const out = await run('convert', [file, '-colorspace', 'Gray', '-format', '%[fx:255*mean] %[fx:255*standard_deviation]',
    'info:']);
  const [mean, spread] = out.trim().split(' ').map(Number);
  return { mean, spread };
}

test('screenshots of the shell window\'s title bar in both themes', async (t) => {
  // The night theme is the default; the day theme is stored before the page starts. The
  // second window covers the first, so each is taken while it is on top.
  const looks = { dark: (v) => v.mean < 60, light: (v) => v.mean > 180 };
  for (const theme of ['dark', 'light']) {
    let w = win;
    if (theme === 'light') {
      w = await openShell(x, { env: { OSTRAKIT_TEST_SCRIPT: "localStorage.setItem('ostra_theme','light')" } });
      t.after(() => w.close());
    }
    const file = join(artifactsDir, `titlebar-${theme}.png`);
    // The web view paints seconds after start here. Until then its window shows what
    // the screen held beneath it (nothing, or the other window's bar), so the wait is
    // for a bar in this theme's own tone.
    let last = null;
    await waitFor(`the ${theme} title bar painted`, async () => {
      const g = await w.geo();
      last = await tone(await screenshot(w.wid, file, x.display, { x: 0, y: 0, width: g.width, height: BAR_HEIGHT }));
      return last.spread > 5 && looks[theme](last);
    }, { timeout: 20000, every: 250 }).catch(() => {
      assert.fail(`the ${theme} bar never showed its theme: mean ${last?.mean}, spread ${last?.spread}`);
    });
  }
});
