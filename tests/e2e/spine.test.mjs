// The shell's spine against the real binary under X: window, navigation,
// every route's exact reply, the local service's protection, ports and the
// start-up failures.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  GATE_LINE, startShell, makeSandbox, removeSandbox, freePort, waitFor, sleep, rawRequest, windowsOf, windowsNamed, outerGeometry, screenSize, repoRoot, x,
} from './lib/shell.mjs';

const json = (s) => Buffer.from(s, 'utf8');
const JSON_TYPE = 'application/json; charset=utf-8';
const REFUSED = '{"msg":"拒绝访问","ok":false}\n';

describe('a running shell', () => {
  let shell;
  before(async () => { shell = await startShell(); });
  after(async () => { await shell.stop(); shell.cleanup(); });

  test('shows one window titled Ostrakit, 1280 × 820 outside, centred on the screen', async () => {
    const win = await waitFor('the window', () => windowsOf(shell.proc.pid, '^Ostrakit$')[0]);
    const screen = screenSize();
    const g = await waitFor('the framed size', () => {
      const g = outerGeometry(win);
      return g.width === 1280 && g.height === 820 ? g : null;
    }, { timeout: 5000 }).catch(() => outerGeometry(win));
    assert.deepEqual(g, {
      x: Math.trunc((screen.width - 1280) / 2), y: Math.trunc((screen.height - 820) / 2), width: 1280, height: 820,
    });
    assert.equal(x('xdotool', ['getwindowname', win]), 'Ostrakit');
  });

  test('navigates to its own root with a fresh _v and loads the page', async () => {
    const nav = await shell.waitEvent('navigate ');
    const m = nav.match(/^navigate http:\/\/127\.0\.0\.1:(\d+)\/\?_v=(\d+)$/);
    assert.ok(m, nav);
    assert.equal(Number(m[1]), shell.port);
    const v = Number(m[2]);
    assert.ok(v >= Math.floor(shell.started / 1000) - 1 && v <= Date.now() / 1000 + 1, `_v=${v}`);
    assert.equal(await shell.waitEvent('dom-ready '), `dom-ready ${nav.slice('navigate '.length)}`);
  });

  test('answers every route with its exact bytes', async () => {
    const guid = (() => { try { return fs.readFileSync('/etc/machine-id', 'utf8').trim(); } catch { return ''; } })();
    const cases = [
      ['/app/ping', 'GET', undefined, '{"ok":true}\n'],
      ['/app/ping', 'POST', '{}', '{"ok":true}\n'], // no route checks the method
      ['/app/version', 'GET', undefined, '{"name":"Ostrakit","version":"20261210"}\n'],
      ['/app/dev/guid', 'GET', undefined, `{"guid":"${guid}"}\n`],
      ['/app/jserr', 'POST', '{"msg":"m","url":"u","line":3}', '{"ok":true}\n'],
      ['/app/jserr', 'POST', '{"line":"x"}', '{"ok":false}\n'],
      ['/app/jserr', 'POST', '', '{"ok":false}\n'],
    ];
    for (const [p, method, body, expected] of cases) {
      const r = await shell.request(p, { method, body, headers: body ? { 'Content-Type': 'application/json' } : {} });
      assert.equal(r.status, 200, `${method} ${p}`);
      assert.equal(r.headers['content-type'], JSON_TYPE, `${method} ${p}`);
      assert.equal(r.headers['cache-control'], undefined, `${method} ${p}: only the root route sets no-store`);
      assert.deepEqual(r.body, json(expected), `${method} ${p} ${body}`);
    }
    // A page error is one log line, whatever line breaks its text carries.
    await shell.request('/app/jserr', { method: 'POST', body: '{"msg":"two\\nlines\\r\\n","url":"a\\nb","line":7}' });
    await waitFor('the page error line', () => shell.readLog('box_debug.log').includes('前端JS异常: two lines   (来源: a b:7)\r\n'));
  });

  test('serves the embedded page at its root, ignoring the query', async () => {
    const built = fs.readFileSync(path.join(repoRoot, 'build/dev/app/shell/embed/tree/index.html'));
    for (const p of ['/', '/?_v=1', '/index.html', '/index.html?v=20261210']) {
      const r = await shell.request(p, { withKey: false });
      assert.equal(r.status, 200, p);
      assert.equal(r.headers['content-type'], 'text/html; charset=utf-8', p);
      assert.equal(r.headers['cache-control'], 'no-store', p);
      assert.deepEqual(r.body, built, p);
    }
    const qr = await shell.request('/js/qrcode.min.js', { withKey: false });
    assert.equal(qr.status, 200);
    assert.equal(qr.headers['content-type'], 'text/javascript; charset=utf-8');
    assert.deepEqual(qr.body, fs.readFileSync(path.join(repoRoot, 'node_modules/qrcodejs/qrcode.min.js')));
  });

  test('answers unlisted and trailing-slash paths from the root route with 404 and no-store', async () => {
    for (const p of ['/app/ping/', '/app/unknown', '/app/ping/x', '/missing.css']) {
      const r = await shell.request(p);
      assert.equal(r.status, 404, p);
      assert.equal(r.headers['cache-control'], 'no-store', p);
    }
  });

  test('refuses forged hosts, foreign origins and missing or wrong keys, and acts on none', async () => {
    const before = shell.readLog('box_debug.log');
    const body = '{"msg":"refused","url":"x","line":1}';
    const tries = [
      { headers: { Host: `evil.example:${shell.port}` } },
      { headers: { Host: `127.0.0.1:${shell.port + 1}` } },
      { headers: { Origin: 'http://evil.example' } },
      { headers: { Origin: `http://localhost:${shell.port}` } },
      { headers: { Origin: 'null' } },
      { withKey: false },
      { withKey: false, headers: { 'X-Ostrakit-Key': 'ab'.repeat(32) } },
      { withKey: false, headers: { 'X-Ostrakit-Key': shell.key.slice(0, 63) } },
    ];
    for (const t of tries) {
      // The uninstall and the cancel stand for the routes that change the machine.
      for (const p of ['/app/jserr', '/app/ping', '/app/tool/uninstall', '/app/tool/dlcancel?tool_key=x']) {
        const r = await shell.request(p, { method: 'POST', body, ...t });
        assert.equal(r.status, 403, `${p} ${JSON.stringify(t)}`);
        assert.deepEqual(r.body, json(REFUSED), `${p} ${JSON.stringify(t)}`);
        assert.equal(r.headers['access-control-allow-origin'], undefined);
      }
    }
    // The page itself is refused to a forged host too (DNS rebinding).
    assert.equal((await shell.request('/', { withKey: false, headers: { Host: `evil.example:${shell.port}` } })).status, 403);
    // A cross-origin preflight gets no CORS answer.
    const pre = await shell.request('/app/ping', {
      method: 'OPTIONS', withKey: false,
      headers: { Origin: 'http://evil.example', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'x-ostrakit-key' },
    });
    assert.equal(pre.status, 403);
    assert.equal(pre.headers['access-control-allow-origin'], undefined);
    // The key from the same origin is accepted, and localhost is our host too.
    const ok = await shell.request('/app/ping', { headers: { Origin: `http://127.0.0.1:${shell.port}`, Host: `localhost:${shell.port}` } });
    assert.deepEqual(ok.body, json('{"ok":true}\n'));
    await sleep(100);
    assert.equal(shell.readLog('box_debug.log'), before, 'a refused request wrote nothing');
  });

  test('keeps a keep-alive connection in step after a refused request with a body', async () => {
    const net = await import('node:net');
    const sock = net.connect(shell.port, '127.0.0.1');
    const body = '{"msg":"x"}';
    const refused = `POST /app/jserr HTTP/1.1\r\nHost: 127.0.0.1:${shell.port}\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
    const ping = `GET /app/ping HTTP/1.1\r\nHost: 127.0.0.1:${shell.port}\r\nX-Ostrakit-Key: ${shell.key}\r\nConnection: close\r\n\r\n`;
    let got = '';
    sock.on('data', (d) => (got += d));
    sock.write(refused);
    await waitFor('the refusal', () => got.includes('拒绝访问'));
    sock.write(ping);
    let closed = false;
    sock.on('close', () => { closed = true; });
    await waitFor('the shell to close the connection after the answer', () => closed || sock.destroyed);
    assert.match(got, /HTTP\/1\.1 403[\s\S]*HTTP\/1\.1 200[\s\S]*\{"ok":true\}\n$/);
  });

  test('a slow request never delays the others', async () => {
    // Twenty idle connections would starve a small fixed pool.
    const net = await import('node:net');
    const idle = [];
    for (let i = 0; i < 20; i++) idle.push(net.connect(shell.port, '127.0.0.1'));
    await sleep(200);
    const r = await shell.request('/app/ping');
    assert.deepEqual(r.body, json('{"ok":true}\n'));
    idle.forEach((s) => s.destroy());
  });
});

test('two instances get their own ports; the preferred port is kept when free', async () => {
  const port = await freePort();
  const a = await startShell({ port });
  const b = await startShell({ port });
  try {
    assert.equal(a.port, port);
    assert.notEqual(b.port, port);
    for (const s of [a, b]) assert.deepEqual((await s.request('/app/ping')).body, json('{"ok":true}\n'));
    // Ending the session closes the window the normal way: exit code 0.
    await Promise.all([a.waitEvent('dom-ready '), b.waitEvent('dom-ready ')]);
    await Promise.all([a.stop(), b.stop()]);
    for (const s of [a, b]) assert.deepEqual(await s.exited, { code: 0, signal: null });
  } finally {
    await Promise.all([a.stop(), b.stop()]);
    a.cleanup(); b.cleanup();
  }
});

test('the page\'s local storage survives a restart, even after SIGKILL', async () => {
  const sandbox = makeSandbox('storage');
  const port = await freePort();
  // Reports what the page finds, then stores a mark for the next start.
  const script = `fetch('/app/jserr',{method:'POST',headers:{'Content-Type':'application/json','X-Ostrakit-Key':window.ostrakitKey},
    body:JSON.stringify({msg:'probe='+localStorage.getItem('probe'),url:'t',line:0})});
    localStorage.setItem('probe', String((Number(localStorage.getItem('probe'))||0)+1));`;
  const logged = () => fs.readFileSync(path.join(sandbox, 'bin/box_debug.log'), 'utf8');
  try {
    const run = async (n, signal) => {
      const s = await startShell({ sandbox, port, script });
      assert.equal(s.port, port);
      await waitFor(`probe report ${n}`, () => { try { return logged().includes(`前端JS异常: probe=${n} (来源: t:0)`); } catch { return false; } });
      await sleep(300);
      await s.stop(signal);
    };
    await run('null');
    await run('1', 'SIGKILL');
    await run('2');
  } finally {
    removeSandbox(sandbox);
  }
});

describe('start-up failures', () => {
  const closeBox = async (title) => {
    const box = await waitFor(`box "${title}"`, () => windowsNamed(`^${title}$`)[0]);
    // A box can be mapped before the window manager has taken it; until then
    // it cannot be activated.
    await waitFor(`box "${title}" activated`, () => {
      try { x('xdotool', ['windowactivate', '--sync', box]); return true; } catch { return false; }
    });
    x('xdotool', ['key', 'Return']);
  };
  const cases = [
    { fail: 'listen', stderr: /^本地服务启动失败: .+/m, log: null, box: null },
    { fail: 'serve', stderr: /^本地服务异常: .+/m, log: null, box: null },
    { fail: 'environment', stderr: null, log: '主流程: 运行环境未就绪,退出', box: '启动失败' },
    { fail: 'webview', stderr: null, log: '主流程: WebView2 初始化失败', box: '启动失败' },
  ];
  for (const c of cases) {
    test(`${c.fail}: exit 1${c.box ? ' after the box' : ', no window, no box'}`, async () => {
      const s = await startShell({ env: { OSTRAKIT_TEST_FAIL: c.fail }, wait: false });
      try {
        if (c.box) await closeBox(c.box);
        const r = await Promise.race([s.exited, sleep(15000).then(() => 'timeout')]);
        assert.deepEqual(r, { code: 1, signal: null });
        if (c.stderr) assert.match(s.stderr, c.stderr);
        // The start gate's line comes first; the failure's line, if any, after it.
        const lines = s.readLog('update_debug.log').split('\n').filter(Boolean).map((l) => l.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d /, ''));
        assert.deepEqual(lines, c.log ? [GATE_LINE, c.log] : [GATE_LINE]);
        if (!c.box) assert.deepEqual(windowsOf(s.proc.pid, '.'), []);
        assert.match(s.readLog('box_debug.log'), /启动: 版本=20261210 架构=amd64 系统=.+ 进程=.+\/bin\/ostrakit\r\n/);
      } finally {
        await s.stop();
        s.cleanup();
      }
    });
  }
});
