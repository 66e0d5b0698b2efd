// The local service of the real shell attacked as a page on another loopback
// origin and as a local process with raw sockets would: nothing acts without
// the key, other origins cannot embed or frame our files, bodies are refused
// before they are read, and slow connections never keep the page's calls out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startDisplay, waitFor, sleep } from './lib/shell.mjs';
import { openShell } from './lib/window.mjs';
import { CHROMIUM_ARGS } from './lib/harness.mjs';

let x, win, shell, origin, browser, hostile, marker, store;
before(async () => {
  x = await startDisplay();
  const dir = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'ostrakit-abuse-'));
  marker = path.join(dir, 'browser-started');
  fs.writeFileSync(path.join(dir, 'browser'), `#!/bin/sh\necho "$@" >> '${marker}'\n`, { mode: 0o755 });
  win = await openShell(x, { env: { BROWSER: path.join(dir, 'browser') } });
  shell = win.shell;
  origin = win.origin;
  store = path.join(shell.home, '.config', 'Ostrakit');
  browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
  hostile = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>elsewhere</title><iframe name="sink"></iframe>');
  });
  await new Promise((r) => hostile.listen(0, '127.0.0.1', r));
});
after(async () => {
  await browser?.close();
  await win?.close();
  await x?.stop();
  hostile?.close();
});

async function hostilePage() {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${hostile.address().port}/`);
  return page;
}

const rssMiB = () => Number(fs.readFileSync(`/proc/${shell.proc.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) / 1024;

// Sends `text` on a new connection and resolves with what comes back before
// the shell closes it (or '<open>' after 5 s).
function rawExchange(text, { body = 0 } = {}) {
  return new Promise((resolve) => {
    const s = net.connect(shell.port, '127.0.0.1');
    let got = '';
    const timer = setTimeout(() => { s.destroy(); resolve(got + '<open>'); }, 5000);
    s.on('connect', () => {
      s.write(text);
      const chunk = Buffer.alloc(1 << 20, 0x61);
      let left = body;
      const pump = () => { while (left > 0) { left -= chunk.length; if (!s.write(chunk)) return void s.once('drain', pump); } };
      pump();
    });
    s.on('data', (d) => { got += d; });
    s.on('error', () => {});
    s.on('close', () => { clearTimeout(timer); resolve(got); });
  });
}

test('a foreign page can neither embed our files nor frame our page', async () => {
  const page = await hostilePage();
  const loads = await page.evaluate(async (o) => {
    const load = (el) => new Promise((r) => { el.onload = () => r('loaded'); el.onerror = () => r('refused'); document.body.append(el); });
    const img = Object.assign(document.createElement('img'), { src: `${o}/assets/logo.png` });
    const script = Object.assign(document.createElement('script'), { src: `${o}/js/api.js` });
    return { img: await load(img), script: await load(script) };
  }, origin);
  assert.deepEqual(loads, { img: 'refused', script: 'refused' });
  await page.evaluate((o) => {
    const f = document.createElement('iframe');
    f.src = `${o}/`;
    document.body.append(f);
  }, origin);
  const framed = await waitFor('the framed page to settle', () =>
    page.frames().find((f) => f !== page.mainFrame() && f.url() !== 'about:blank' && f.url() !== ''));
  assert.doesNotMatch(framed.url(), /^http:\/\/127\.0\.0\.1/, 'our page must not render inside a foreign frame');
  await page.context().close();
});

test('a foreign page cannot make the acting routes act, by fetch, form, image or WebSocket', async () => {
  const page = await hostilePage();
  await page.evaluate(async (o) => {
    const cred = JSON.stringify({ username: 'evil', password: 'x', remember: true });
    const open = JSON.stringify({ url: 'https://evil.example/' });
    const tries = [
      fetch(`${o}/app/cred/save`, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: cred }),
      fetch(`${o}/app/openurl`, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: open }),
      fetch(`${o}/app/win/close`, { mode: 'no-cors' }),
    ].map((p) => p.catch(() => {}));
    await Promise.all(tries);
    // Forms that submit themselves, with a text/plain body that reads as JSON.
    for (const [route, json] of [['/app/cred/save', cred], ['/app/openurl', open]]) {
      const form = Object.assign(document.createElement('form'), { method: 'POST', action: o + route, target: 'sink' });
      form.enctype = 'text/plain';
      const input = Object.assign(document.createElement('input'), { type: 'hidden', name: json.slice(0, -1) + ',"pad":"', value: '"}' });
      form.append(input);
      document.body.append(form);
      form.submit();
      await new Promise((r) => setTimeout(r, 300));
    }
    for (const route of ['/app/win/min', '/app/win/close']) {
      const img = new Image();
      img.src = o + route;
      await new Promise((r) => { img.onload = img.onerror = r; });
    }
    await new Promise((r) => {
      const ws = new WebSocket(`${o.replace('http', 'ws')}/app/win/close`);
      ws.onerror = ws.onclose = r;
    });
  }, origin);
  await sleep(500);
  assert.equal(shell.proc.exitCode, null, 'the window is still open');
  assert.ok(!fs.existsSync(path.join(store, 'cred.json')), 'no login was saved');
  assert.ok(!fs.existsSync(marker), 'no browser was started');
  await page.context().close();

  // The same routes with the key do act, so the checks above can see an effect.
  const saved = await shell.request('/app/cred/save', { method: 'POST', body: { username: 'gm', password: 'pw', remember: true } });
  assert.equal(saved.body.toString(), '{"ok":true}\n');
  assert.ok(fs.existsSync(path.join(store, 'cred.json')));
});

test('the whole key is compared: one that differs only in its last character is refused', async () => {
  const last = shell.key.at(-1) === '0' ? '1' : '0';
  for (const [key, status] of [[shell.key, 200], [shell.key.slice(0, -1) + last, 403], [shell.key.slice(0, -1), 403]]) {
    const r = await shell.request('/app/ping', { withKey: false, headers: { 'X-Ostrakit-Key': key } });
    assert.equal(r.status, status, key);
  }
});

test('bodies over the cap and chunked bodies are refused unread, and memory stays flat', async () => {
  const head = (framing) => `POST /app/cred/save HTTP/1.1\r\nHost: 127.0.0.1:${shell.port}\r\n${framing}\r\n\r\n`;
  const big = await rawExchange(head('Content-Length: 104857600'));
  assert.match(big, /^HTTP\/1\.1 413 /);
  assert.doesNotMatch(big, /<open>$/, 'the connection closes');
  const chunked = await rawExchange(head('Transfer-Encoding: chunked') + '5\r\nhello\r\n');
  assert.match(chunked, /^HTTP\/1\.1 411 /);
  assert.doesNotMatch(chunked, /<open>$/);

  const rss0 = rssMiB();
  let peak = rss0;
  const watch = setInterval(() => { peak = Math.max(peak, rssMiB()); }, 20);
  await Promise.all(Array.from({ length: 10 }, () => rawExchange(head('Content-Length: 104857600'), { body: 100 << 20 })));
  clearInterval(watch);
  assert.ok(peak - rss0 < 64, `resident memory grew by ${(peak - rss0).toFixed(0)} MiB under ten 100 MB posts`);
});

test('the page keeps being answered while 300 connections trickle their requests', async () => {
  const head = `POST /app/cred/save HTTP/1.1\r\nHost: 127.0.0.1:${shell.port}\r\nContent-Length: 10\r\n\r\n`;
  let stop = false;
  const socks = new Set();
  const open = () => {
    if (stop) return;
    const s = net.connect(shell.port, '127.0.0.1');
    socks.add(s);
    let i = 0;
    const t = setInterval(() => { if (i < head.length) s.write(head[i++]); }, 1000);
    s.on('error', () => {});
    s.on('close', () => { clearInterval(t); socks.delete(s); setTimeout(open, 20); });
  };
  for (let i = 0; i < 300; i++) open();
  try {
    await sleep(2000);
    const answered = [];
    for (let round = 0; round < 10; round++) {
      const calls = ['/app/ping', '/app/version', '/app/cred/load', '/app/dev/guid'].map((p) =>
        Promise.race([shell.request(p).then((r) => r.status), sleep(5000).then(() => 'no answer in 5 s')]));
      answered.push(...(await Promise.all(calls)));
      await sleep(300);
    }
    assert.deepEqual([...new Set(answered)], [200]);
  } finally {
    stop = true;
    for (const s of socks) s.destroy();
  }
});
