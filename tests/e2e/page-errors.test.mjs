// The page's error reporter: script errors and unhandled rejections reach /app/jserr,
// cut to 500 (message) and 200 (source) UTF-16 units, with the key when the shell gave one.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, typeLogin } from './lib/harness.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });

// Runs code as an inline script of the page (its errors carry the page's address and
// the line inside the script).
function runInline(page, code) {
  return page.evaluate((c) => {
    const s = document.createElement('script');
    s.textContent = c;
    document.body.appendChild(s);
  }, code);
}

async function reported(page, trigger) {
  const req = page.waitForRequest((r) => r.url().endsWith('/app/jserr'));
  await trigger();
  const r = await req;
  const resp = await r.response();
  return { headers: r.headers(), body: JSON.parse(r.postData()), status: resp.status(), reply: await resp.text() };
}

test('a script error of 800 characters arrives cut to 500, with its source and line', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl + '#/login');
  const long = 'E'.repeat(800);
  const got = await reported(page, () => runInline(page, `\n\nthrow new Error(${JSON.stringify(long)});`));
  assert.equal(got.headers['content-type'], 'application/json');
  assert.equal(got.headers['x-ostrakit-key'], h.key);
  assert.equal(got.body.msg.length, 500);
  assert.equal(got.body.msg, ('Uncaught Error: ' + long).slice(0, 500));
  assert.equal(got.body.url, page.url());
  assert.equal(got.body.line, 3);
  assert.equal(got.reply, '{"ok":true}\n');
  if (h.ui) assert.deepEqual(h.ui.svc.jserr.at(-1), got.body);
});

test('sources are cut to 200, and a cut inside a surrogate pair drops the lone half', async () => {
  const page = await h.newPage();
  const longHash = '#/nothing-' + 'x'.repeat(300);
  await page.goto(h.pageUrl + longHash);
  // "Uncaught Error: " is 16 units; the emoji then straddles the 500th unit.
  const msg = 'a'.repeat(500 - 16 - 1) + '😀tail';
  const got = await reported(page, () => runInline(page, `throw new Error(${JSON.stringify(msg)});`));
  assert.equal(got.body.url, page.url().slice(0, 200));
  assert.equal(got.body.msg, ('Uncaught Error: ' + msg).slice(0, 499));
  assert.equal(got.reply, '{"ok":true}\n');
});

test('unhandled rejections are reported with the page address and line 0', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  for (const [reason, expected] of [
    ['new Error("载入失败")', 'unhandledrejection: 载入失败'],
    ['"plain text"', 'unhandledrejection: plain text'],
    ['new Error("")', 'unhandledrejection: Error'],
  ]) {
    const got = await reported(page, () => runInline(page, `Promise.reject(${reason});`));
    assert.deepEqual(got.body, { msg: expected, url: page.url(), line: 0 });
  }
});

test('in a plain browser the report goes without a key, is refused, and the page carries on', async () => {
  const page = await h.newPage({ inShell: false });
  await page.goto(h.pageUrl);
  const got = await reported(page, () => runInline(page, 'null.boom();'));
  assert.equal(got.headers['x-ostrakit-key'], undefined);
  assert.equal(got.status, 403);
  assert.equal(got.reply, '{"msg":"拒绝访问","ok":false}\n');
  await typeLogin(page, 'alice', 'secret');
  await page.click('#btn-login');
  await page.waitForURL(/#\/tools$/);
});
