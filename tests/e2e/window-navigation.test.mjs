// The window never leaves our page: with real pointer clicks in the real
// window, a target="_top" link inside an embedded frame of another origin
// and a target="_blank" link of our page both end in the user's browser
// (here a script named by $BROWSER that writes down what it got), while the
// frame's own navigations go on inside it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startDisplay, waitFor, sleep } from './lib/shell.mjs';
import { openShell, click } from './lib/window.mjs';

let x;
let outside;
let deadSite;  // an address where nothing listens
const seen = [];  // paths the outside site was asked for
before(async () => {
  x = await startDisplay();
  const probe = http.createServer();
  await new Promise((r) => probe.listen(0, '127.0.0.1', r));
  deadSite = `http://127.0.0.1:${probe.address().port}`;
  await new Promise((r) => probe.close(r));
  // The embedded site: its first page moves on by itself to a second page,
  // which holds one link that covers it and targets the whole window.
  outside = http.createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    if (req.url === '/frame.html') return res.end('<script>location.replace("/frame2.html")</script>');
    // A frame that tries, without any click, to take the window six times.
    if (req.url === '/pushy.html')
      return res.end('<script>let n = 0; const t = setInterval(() => { top.location = "/pushed" + (++n) + ".html";' +
        ' window.open("/popup" + n + ".html"); if (n === 6) clearInterval(t); }, 500)</script>');
    // Its upper half leads the window to this site, its lower half to a
    // server that is not there.
    if (req.url === '/frame2.html')
      return res.end('<body style="margin:0"><a target="_top" href="/top.html" ' +
        'style="display:block;width:100vw;height:50vh;background:#3a6">away</a>' +
        `<a target="_top" href="${deadSite}/gone.html" ` +
        'style="display:block;width:100vw;height:50vh;background:#36a">nowhere</a></body>');
    res.end('<p>outside</p>');
  });
  await new Promise((r) => outside.listen(0, '127.0.0.1', r));
});
after(async () => {
  await new Promise((r) => outside.close(r));
  await x?.stop();
});

test('links that would take the window away open in the browser; frames navigate freely', async (t) => {
  const site = `http://127.0.0.1:${outside.address().port}`;
  // Above the page: the embedded frame at (0,100) 600×300 and a new-window
  // link of our own at (0,450) 600×200.
  const script = `
    const f = document.createElement('iframe');
    f.src = ${JSON.stringify(site + '/frame.html')};
    f.style.cssText = 'position:fixed;left:0;top:100px;width:600px;height:300px;border:0;z-index:2147483001';
    document.body.appendChild(f);
    const a = document.createElement('a');
    a.href = ${JSON.stringify(site + '/blank.html')};
    a.target = '_blank';
    a.textContent = 'blank';
    a.style.cssText = 'position:fixed;left:0;top:450px;width:600px;height:200px;background:#a63;z-index:2147483001';
    document.body.appendChild(a);`;
  const win = await openShell(x, { script });
  t.after(() => win.close());
  const readOpened = () => win.shell.browserOpened();

  // The frame's own move to its second page was let through.
  await waitFor('the frame to reach its second page', () => seen.includes('/frame2.html'));
  await sleep(300);
  const g = await win.geo();
  const pages = () => win.shell.events().filter((l) => l.startsWith('dom-ready '));
  const before = pages().length;

  await click(x.display, { x: g.x + 300, y: g.y + 550 });
  await waitFor('the new window in the browser', () => readOpened().length === 1);
  assert.deepEqual(readOpened(), [`${site}/blank.html`]);
  assert.ok(win.shell.events().includes(`diverted new-window ${site}/blank.html`));

  // The browser opens at most once a second, so each click waits out the last.
  await sleep(1100);
  await click(x.display, { x: g.x + 300, y: g.y + 175 });
  await waitFor('the top-level link in the browser', () => readOpened().length === 2);
  assert.equal(readOpened()[1], `${site}/top.html`);
  assert.ok(win.shell.events().includes(`diverted navigation ${site}/top.html`));

  // No answer at all from the other server: no error page takes the window either.
  await sleep(1100);
  await click(x.display, { x: g.x + 300, y: g.y + 325 });
  await waitFor('the unreachable link in the browser', () => readOpened().length === 3);
  assert.equal(readOpened()[2], `${deadSite}/gone.html`);

  // The window still shows our page, alive: no other document was loaded in
  // it, and its link still answers a click.
  await sleep(1100);
  assert.equal(pages().length, before);
  await click(x.display, { x: g.x + 300, y: g.y + 550 });
  await waitFor('the page to answer a click again', () => readOpened().length === 4);
  assert.equal(readOpened()[3], `${site}/blank.html`);
  assert.equal(pages().length, before);
  const log = win.shell.readLog('box_debug.log');
  assert.match(log, new RegExp(`窗口: 拦截页面跳转 "${site}/top\\.html",改在浏览器中打开\\r\\n`));
  assert.match(log, new RegExp(`窗口: 拦截新窗口 "${site}/blank\\.html",改在浏览器中打开\\r\\n`));
});

test('a page cannot open the browser by itself; the web profile is private', async (t) => {
  const site = `http://127.0.0.1:${outside.address().port}`;
  const script = `
    const f = document.createElement('iframe');
    f.src = ${JSON.stringify(site + '/pushy.html')};
    f.style.cssText = 'position:fixed;left:0;top:100px;width:300px;height:200px;border:0';
    document.body.appendChild(f);`;
  const win = await openShell(x, { script });
  t.after(() => win.close());
  const blocked = () => win.shell.events().filter((l) => l.startsWith('blocked '));
  // (Its window.open calls never get this far: WebKit keeps pages from
  // opening windows without a click.)
  await waitFor('the frame\'s six tries', () => blocked().length >= 6, { timeout: 20000 });
  await sleep(600);
  assert.deepEqual(win.shell.browserOpened(), [], 'the browser was opened');
  assert.ok(blocked().includes(`blocked navigation ${site}/pushed6.html`), blocked().join('\n'));
  assert.ok(!win.shell.events().some((l) => l.startsWith('diverted ')));
  assert.match(win.shell.readLog('box_debug.log'),
    new RegExp(`窗口: 拦截页面跳转 "${site}/pushed1\\.html",不是用户操作,未打开浏览器\\r\\n`));

  // The profile holds the session token: only its owner may enter it.
  for (const folder of ['.local/share/ostrakit/webprofile', '.cache/ostrakit'])
    assert.equal(fs.statSync(path.join(win.shell.home, folder)).mode & 0o777, 0o700, folder);
});
