// Signing in and out and the remembered login, inside the shell and in a plain browser.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, screen, waitScreen, typeLogin } from './lib/harness.mjs';
import { DEV_SETTINGS } from './lib/ui-server.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); });

async function loginMsg(page) {
  await page.waitForFunction(() => document.getElementById('login-msg').textContent !== '');
  return page.textContent('#login-msg');
}

test('a successful login inside the shell signs in, saves the login and fills it at the next start', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  assert.equal(await screen(page), 'login');
  const guid = await page.evaluate(async () => (await (await fetch('/app/dev/guid', { headers: { 'X-Ostrakit-Key': window.ostrakitKey } })).json()).guid);

  await typeLogin(page, '  alice ', 'secret');
  const saved = page.waitForRequest((r) => r.url().endsWith('/app/cred/save'));
  await page.click('#btn-login');
  const saveReq = await saved;
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');

  assert.deepEqual(JSON.parse(saveReq.postData()), { username: 'alice', password: 'secret', remember: true });
  assert.equal(saveReq.headers()['x-ostrakit-key'], h.key);
  assert.equal(await (await saveReq.response()).text(), '{"ok":true}\n');

  const [login] = h.backend.calls('POST', '/api/auth/login');
  assert.deepEqual(login.body, {
    username: 'alice', password: 'secret',
    client_version: '20261210', client_name: 'Ostrakit',
    ...(guid ? { machine_guid: guid } : {}),
  });
  assert.equal(h.backend.calls('GET', '/api/me').length, 1);
  assert.equal(await screen(page), 'app');
  assert.equal(await page.textContent('.toast'), '登录成功,欢迎回来');
  assert.equal(await page.textContent('#user-name'), 'alice');
  assert.equal(await page.textContent('#user-avatar'), 'A');
  assert.equal(await page.textContent('#user-points-balance'), '120 积分');
  assert.equal(await page.textContent('#btn-login'), '登 录');
  const stored = await page.evaluate(() => [localStorage.getItem('ostra_token'), JSON.parse(localStorage.getItem('ostra_user')), localStorage.getItem('ostra_cred')]);
  assert.ok(stored[0]);
  assert.equal(stored[1].token, stored[0]);
  assert.equal(stored[1].username, 'alice');
  assert.equal(stored[2], null, 'inside the shell the page keeps no login of its own');

  // Next start, fresh profile: the shell's store fills the form.
  const next = await h.newPage();
  await next.goto(h.pageUrl);
  await next.waitForFunction(() => document.getElementById('login-password').value !== '');
  assert.equal(await next.inputValue('#login-username'), 'alice');
  assert.equal(await next.inputValue('#login-password'), 'secret');
  assert.deepEqual(page.jsErrors, []);
});

test('a login with the remember box cleared tells the shell to forget the stored login', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  await typeLogin(page, 'alice', 'secret', { remember: false });
  // The response, not just the request: the next start must find the save done.
  const saved = page.waitForResponse((r) => r.url().endsWith('/app/cred/save'));
  await page.click('#btn-login');
  assert.deepEqual(JSON.parse((await saved).request().postData()), { username: 'alice', password: 'secret', remember: false });
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');

  const next = await h.newPage();
  // Waited for before the navigation: the page may load the login before goto returns.
  const loaded = next.waitForResponse((r) => r.url().endsWith('/app/cred/load'));
  await next.goto(h.pageUrl);
  const load = await loaded;
  assert.deepEqual(await load.json(), { password: '', username: '' });
  await next.waitForTimeout(100);
  assert.equal(await next.inputValue('#login-username'), '');
  assert.equal(await next.inputValue('#login-password'), '');

  // Inside the shell the page's own entry is not consulted, even when the shell has nothing.
  await next.evaluate(() => localStorage.setItem('ostra_cred', '{"username":"zed","password":"old"}'));
  const reload = next.waitForResponse((r) => r.url().endsWith('/app/cred/load'));
  await next.reload();
  await reload;
  await next.waitForTimeout(100);
  assert.equal(await next.inputValue('#login-username'), '');
  assert.equal(await next.evaluate(() => localStorage.getItem('ostra_cred')), '{"username":"zed","password":"old"}');
});

// The remembered login comes late (the shell's load, or the ping before the page's own
// entry, is held): what the user has typed by then stays, and is what logs in.
const LATE_FILLS = [
  { name: 'from the shell', inShell: true, held: '/app/cred/load',
    answer: (route) => route.fulfill({ contentType: 'application/json; charset=utf-8', body: '{"password":"secret","username":"alice"}\n' }) },
  { name: 'from the page\'s own entry', inShell: false, held: '/app/ping', entry: '{"username":"alice","password":"secret"}',
    answer: (route) => route.continue() },
];

for (const c of LATE_FILLS) {
  test(`a remembered login filled late ${c.name} never overwrites what the user typed`, async () => {
    const page = await h.newPage({ inShell: c.inShell });
    if (c.entry) {
      await page.goto(h.pageUrl + 'css/style.css');
      await page.evaluate((e) => localStorage.setItem('ostra_cred', e), c.entry);
    }
    let release;
    const released = new Promise((r) => { release = r; });
    await page.route(`**${c.held}`, async (route) => {
      await released;
      await c.answer(route);
    });
    const held = page.waitForRequest((r) => r.url().endsWith(c.held));
    await page.goto(h.pageUrl);
    await held;
    await typeLogin(page, 'bob', 'pw 2');
    const filled = c.entry ? null : page.waitForResponse((r) => r.url().endsWith(c.held));
    release();
    // The fill has run once the entry is rewritten, or shortly after the shell's answer.
    if (c.entry) await page.waitForFunction(() => localStorage.getItem('ostra_cred') === '{"username":"alice"}');
    else { await filled; await page.waitForTimeout(100); }
    assert.equal(await page.inputValue('#login-username'), 'bob');
    assert.equal(await page.inputValue('#login-password'), 'pw 2');

    await page.click('#btn-login');
    assert.equal(await loginMsg(page), '账号或密码错误');
    const [login] = h.backend.calls('POST', '/api/auth/login');
    assert.deepEqual([login.body.username, login.body.password], ['bob', 'pw 2']);
  });
}

test('a refused save shows the error toast and the login stands', async () => {
  const page = await h.newPage();
  await page.route('**/app/cred/save', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: '{"msg":"写入失败","ok":false}\n' }));
  await page.goto(h.pageUrl);
  await typeLogin(page, 'alice', 'secret');
  await page.click('#btn-login');
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');
  await page.waitForFunction(() => document.querySelector('.toast.err'));
  assert.equal(await page.textContent('.toast'), '记住密码保存失败: 写入失败');
  assert.equal(await screen(page), 'app');
});

const FAILED_LOGINS = [
  { name: 'wrong password', user: 'alice', pass: 'wrong', sent: { username: 'alice', password: 'wrong' }, msg: '账号或密码错误' },
  { name: 'password is not trimmed', user: ' alice ', pass: ' secret', sent: { username: 'alice', password: ' secret' }, msg: '账号或密码错误' },
  { name: 'code 0 without a token', user: 'alice', pass: 'secret', msg: '登录失败',
    reply: { status: 200, json: { code: 0, msg: '', data: { username: 'alice' } } } },
  { name: 'failure without a message', user: 'alice', pass: 'secret', msg: '登录失败',
    reply: { status: 400, json: { code: 7, msg: '' } } },
];

for (const c of FAILED_LOGINS) {
  test(`failed login: ${c.name} shows the message, the registration link and keeps the fragment`, async () => {
    if (c.reply) h.backend.on('POST', '/api/auth/login', () => c.reply);
    const page = await h.newPage();
    await page.goto(h.pageUrl);
    assert.equal(await page.isVisible('#login-register-link'), false);
    await typeLogin(page, c.user, c.pass);
    await page.click('#btn-login');
    assert.equal(await loginMsg(page), c.msg);
    assert.equal(await page.isVisible('#login-register-link'), true);
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(await screen(page), 'login');
    assert.equal(await page.isEnabled('#btn-login'), true);
    assert.equal(await page.textContent('#btn-login'), '登 录');
    assert.equal(await page.inputValue('#login-password'), c.pass, 'the form keeps its values');
    assert.deepEqual(await page.evaluate(() => { const el = document.activeElement; return [el.id, el.selectionStart, el.selectionEnd]; }),
      ['login-password', 0, c.pass.length], 'the password is focused with its text selected');
    assert.equal(await page.evaluate(() => localStorage.getItem('ostra_token')), null);
    if (c.sent) assert.deepEqual({ username: h.backend.calls('POST', '/api/auth/login')[0].body.username, password: h.backend.calls('POST', '/api/auth/login')[0].body.password }, c.sent);
  });
}

test('empty account or password asks for both and sends nothing', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  for (const [user, pass] of [['', 'secret'], ['   ', 'secret'], ['alice', '']]) {
    await page.evaluate(() => { document.getElementById('login-msg').textContent = ''; });
    await typeLogin(page, user, pass);
    await page.press('#login-password', 'Enter');
    assert.equal(await loginMsg(page), '请输入账号和密码');
  }
  assert.equal(h.backend.calls('POST', '/api/auth/login').length, 0);
});

test('one sign-in at a time: after the login reply, while /api/me is awaited, a second press sends nothing', async () => {
  let releaseMe;
  h.backend.on('GET', '/api/me', (req) => ({
    manual(res, headers) {
      releaseMe = () => {
        res.writeHead(200, headers);
        res.end(JSON.stringify({ code: 0, msg: '', data: { username: 'alice', is_admin: false } }));
      };
    },
  }));
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  await typeLogin(page, 'alice', 'secret');
  const meAsked = page.waitForRequest((r) => r.url().endsWith('/api/me'));
  await page.click('#btn-login');
  await meAsked;
  assert.equal(await page.textContent('#btn-login'), '验证中...');
  assert.equal(await page.isDisabled('#btn-login'), true);
  await page.press('#login-password', 'Enter');
  await page.press('#login-username', 'Enter');
  await page.evaluate(() => doLogin());
  await page.waitForTimeout(100);
  assert.equal(h.backend.calls('POST', '/api/auth/login').length, 1);
  assert.equal(await page.textContent('#btn-login'), '验证中...');

  releaseMe();
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');
  await page.waitForFunction(() => !document.getElementById('btn-login').disabled);
  assert.equal(await page.textContent('#btn-login'), '登 录');
  assert.equal(h.backend.calls('POST', '/api/auth/login').length, 1);
});

test('a stored session resumes after a reload without a login call, and logout ends it', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  await typeLogin(page, 'alice', 'secret');
  await page.click('#btn-login');
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');
  h.backend.reset();

  await page.reload();
  await page.waitForFunction(() => document.getElementById('user-name').textContent === 'alice');
  assert.equal(await screen(page), 'app');
  assert.equal(new URL(page.url()).hash, '#/tools');
  assert.equal(h.backend.calls('POST', '/api/auth/login').length, 0);

  const before = h.backend.log.length;
  await page.click('#btn-logout');
  await page.waitForURL(/#\/login$/);
  await waitScreen(page, 'login');
  assert.equal(h.backend.log.length, before, 'logout makes no backend call');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('ostra_token'), localStorage.getItem('ostra_user')]), [null, null]);
  assert.equal(await page.inputValue('#login-username'), 'alice');
  assert.equal(await page.inputValue('#login-password'), 'secret');

  // A user without a session who opens a signed-in route is sent to the login page.
  await page.evaluate(() => { location.hash = '#/points'; });
  await page.waitForURL(/#\/login$/);
  await waitScreen(page, 'login');
});

test('plain browser: only the account name is remembered, and an old entry with a password is rewritten', async () => {
  const page = await h.newPage({ inShell: false });
  await page.goto(h.pageUrl);
  await typeLogin(page, 'alice', 'secret');
  await page.click('#btn-login');
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');
  await page.waitForFunction(() => localStorage.getItem('ostra_cred') !== null);
  assert.equal(await page.evaluate(() => localStorage.getItem('ostra_cred')), '{"username":"alice"}');
  const [login] = h.backend.calls('POST', '/api/auth/login');
  assert.deepEqual(login.body, { username: 'alice', password: 'secret' }, 'no client details outside the shell');

  // Remember cleared: the entry goes.
  await page.click('#btn-logout');
  await typeLogin(page, 'alice', 'secret', { remember: false });
  await page.click('#btn-login');
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');
  await page.waitForFunction(() => localStorage.getItem('ostra_cred') === null);

  // An entry from an earlier build that still holds the password.
  // Stored from a file of the same origin that runs no page script, so no
  // earlier start of the page can read and rewrite the entry first.
  const old = await h.newPage({ inShell: false });
  await old.goto(h.pageUrl + 'css/style.css');
  await old.evaluate(() => localStorage.setItem('ostra_cred', '{"username":"bob","password":"pw 1"}'));
  await old.goto(h.pageUrl);
  await old.waitForFunction(() => document.getElementById('login-password').value !== '');
  assert.equal(await old.inputValue('#login-username'), 'bob');
  assert.equal(await old.inputValue('#login-password'), 'pw 1');
  assert.equal(await old.evaluate(() => localStorage.getItem('ostra_cred')), '{"username":"bob"}');

  // An entry that does not parse is ignored.
  await old.evaluate(() => localStorage.setItem('ostra_cred', '{broken'));
  await old.reload();
  await old.waitForTimeout(100);
  assert.equal(await old.inputValue('#login-username'), '');
  assert.deepEqual(old.jsErrors, []);
});

test('the registration link opens through the shell, tells the shell\'s refusal, or opens a new window outside it', async () => {
  // Inside the shell: /app/openurl is asked (answered here so no real browser starts).
  const page = await h.newPage();
  let asked = null;
  await page.route('**/app/openurl', async (route) => {
    asked = { body: JSON.parse(route.request().postData()), key: route.request().headers()['x-ostrakit-key'] };
    await route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: '{"msg":"已打开","ok":true}\n' });
  });
  await page.goto(h.pageUrl);
  await page.evaluate(() => document.getElementById('login-register-link').classList.remove('hidden'));
  assert.equal(await page.getAttribute('#login-register-link', 'href'), null);
  let popups = 0;
  page.context().on('page', () => { popups += 1; });
  await page.click('#login-register-link');
  await page.waitForTimeout(200);
  const registerUrl = DEV_SETTINGS.OSTRAKIT_REGISTER_URL;
  assert.deepEqual(asked, { body: { url: registerUrl }, key: h.key });

  // The shell could not open it: its reason in the error toast, and no page window.
  await page.unroute('**/app/openurl');
  await page.route('**/app/openurl', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: '{"msg":"未找到可用的浏览器","ok":false}\n' }));
  await page.click('#login-register-link');
  await page.waitForSelector('.toast.show.err');
  assert.equal(await page.textContent('.toast'), '未找到可用的浏览器');
  await page.waitForTimeout(200);
  assert.equal(popups, 0);

  // Plain browser: the shell refuses, the address opens in a new window.
  const plain = await h.newPage({ inShell: false });
  await plain.context().route(registerUrl.replace(/#.*$/, ''), (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<p>register</p>' }));
  await plain.goto(h.pageUrl);
  await plain.evaluate(() => document.getElementById('login-register-link').classList.remove('hidden'));
  const [popup] = await Promise.all([plain.waitForEvent('popup'), plain.click('#login-register-link')]);
  await popup.waitForLoadState();
  assert.equal(popup.url(), registerUrl);
});
