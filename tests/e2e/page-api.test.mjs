// The backend client: headers, the watchdog, the page's own envelopes, the 401 rule and
// the body each endpoint function sends.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, waitScreen } from './lib/harness.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); });

const TIMEOUT_ENV = { code: -1, msg: '请求超时,服务器无响应,请稍后再试', data: null };
const NETWORK_ENV = { code: -1, msg: '连接服务器失败,请检查网络或联系管理员', data: null };
const BAD_BODY_ENV = { code: -1, msg: '服务器返回异常', data: null };

async function freshPage() {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  return page;
}

const api = (page, path) => page.evaluate((p) => apiFetch('GET', p), path);

test('headers: no Authorization without a token, bearer with one, Content-Type always', async () => {
  const page = await freshPage();
  await page.evaluate(() => apiCheckin());
  await page.evaluate(() => localStorage.setItem('ostra_token', 'tok-123'));
  await page.evaluate(() => apiHeartbeat());
  const [anon, withToken] = h.backend.log;
  assert.equal(anon.headers.authorization, undefined);
  assert.equal(anon.headers['content-type'], 'application/json');
  assert.equal(anon.raw, '', 'a POST without a body sends none');
  assert.equal(withToken.headers.authorization, 'Bearer tok-123');
  assert.equal(withToken.headers['content-type'], 'application/json');
});

const ENDPOINTS = [
  ['apiMe()', 'GET', '/api/me', '', null],
  ['apiTools()', 'GET', '/api/tools', '', null],
  ['apiToolUse("map_editor")', 'POST', '/api/tools/use', '', { tool_key: 'map_editor' }],
  ['apiFeedbackTools()', 'GET', '/api/feedback/tools', '', null],
  ['apiFeedbackVote("map_editor", 2)', 'POST', '/api/feedback/vote', '', { tool_key: 'map_editor', vote: 2 }],
  ['apiFeedbackMsg("map_editor", "12345", "好用")', 'POST', '/api/feedback/message', '', { tool_key: 'map_editor', qq: '12345', content: '好用' }],
  ['apiFbAdminList()', 'GET', '/api/feedback/admin/list', '', null],
  ['apiPoints()', 'GET', '/api/points', '', null],
  ['apiCheckin()', 'POST', '/api/checkin', '', null],
  ['apiRedeemItems()', 'GET', '/api/redeem/items', '', null],
  ['apiRedeem("uses10", 1)', 'POST', '/api/redeem', '', { item_key: 'uses10', qty: 1 }],
  ['apiReferralMy()', 'GET', '/api/referral/my', '', null],
  ['apiReferralBind("AB12CD34")', 'POST', '/api/referral/bind', '', { invite_code: 'AB12CD34' }],
  ['apiUserPrefs()', 'POST', '/api/user/prefs', '', { invite_prompt_off: 1 }],
  ['apiPushLatest()', 'GET', '/api/push/latest', '', null],
  ['apiPushList()', 'GET', '/api/push/list', '', null],
  ['apiHeartbeat()', 'POST', '/api/client/heartbeat', '', null],
  ['apiRechargeCreate(30, "alipay")', 'POST', '/api/points/recharge/create', '', { amount: 30, channel: 'alipay' }],
  ['apiRechargeStatus("R 20&1")', 'GET', '/api/points/recharge/status', '?order_no=R%2020%261', null],
  ['apiLogin("u", "p", "", "", "", "")', 'POST', '/api/auth/login', '', { username: 'u', password: 'p' }],
  ['apiLogin("u", " p ", "AB12", "20261210", "", "")', 'POST', '/api/auth/login', '',
    { username: 'u', password: ' p ', invite_code: 'AB12', client_version: '20261210', client_name: 'Ostrakit' }],
  ['apiLogin("u", "p", "", "20261210", "Ostrakit", "g-1")', 'POST', '/api/auth/login', '',
    { username: 'u', password: 'p', client_version: '20261210', client_name: 'Ostrakit', machine_guid: 'g-1' }],
  ['apiLogin("u", "p", "", "", "Other", "g-1")', 'POST', '/api/auth/login', '', { username: 'u', password: 'p', machine_guid: 'g-1' }],
];

test('each endpoint function sends its method, path and exact body', async () => {
  const page = await freshPage();
  for (const [call, method, path, query, body] of ENDPOINTS) {
    h.backend.reset();
    await page.evaluate((c) => (0, eval)(c), call);
    assert.equal(h.backend.log.length, 1, call);
    const [e] = h.backend.log;
    assert.deepEqual([e.method, e.path, e.query], [method, path, query], call);
    assert.deepEqual(e.body, body, call);
  }
});

test('replies come back unchanged whatever the status; a non-JSON body gives the envelope', async () => {
  const page = await freshPage();
  h.backend.on('GET', '/api/points', () => ({ status: 400, json: { code: 40001, msg: '参数不对', data: null } }));
  assert.deepEqual(await api(page, '/api/points'), { code: 40001, msg: '参数不对', data: null });

  for (const raw of ['<html>502 Bad Gateway</html>', '', 'null', '[1,2]']) {
    h.backend.on('GET', '/api/points', () => ({ status: 502, raw, contentType: 'text/html' }));
    assert.deepEqual(await api(page, '/api/points'), BAD_BODY_ENV, JSON.stringify(raw));
  }
});

test('a request that fails at the network level gives the connection envelope', async () => {
  const page = await freshPage();
  await page.route(`${h.backend.url}/api/points`, (route) => route.abort('connectionrefused'));
  assert.deepEqual(await api(page, '/api/points'), NETWORK_ENV);
});

// Starts apiFetch in the page; its envelope lands in window.__r.
const startCall = (page, path) => page.evaluate((p) => { window.__r = null; apiFetch('GET', p).then((r) => { window.__r = r; }); }, path);

test('the 20 s watchdog covers the whole exchange: no head, or a head and a stalled body, gives the time-out envelope', async () => {
  const page = await h.newPage();
  await page.clock.install({ time: new Date('2026-12-10T08:00:00') });
  await page.goto(h.pageUrl);
  await page.clock.pauseAt(new Date('2026-12-10T08:01:00')); // time moves only when the test says so

  // [name, backend answer, what the page must have received before the clock runs]
  const stalls = [
    ['no answer at all', () => 'hang', (page) => page.waitForRequest((r) => r.url().endsWith('/api/points'))],
    ['head, then half a body', () => ({
      manual(res, headers) {
        res.writeHead(200, headers);
        res.write('{"code":0,"msg":"","data":');
      },
    }), (page) => page.waitForResponse((r) => r.url().endsWith('/api/points'))],
  ];
  for (const [name, answer, arrived] of stalls) {
    h.backend.on('GET', '/api/points', answer);
    const reached = arrived(page);
    await startCall(page, '/api/points');
    await reached;
    await page.clock.runFor(19990);
    assert.equal(await page.evaluate(() => window.__r), null, name + ': still waiting before 20 s');
    await page.clock.runFor(20);
    await page.waitForFunction(() => window.__r !== null);
    assert.deepEqual(await page.evaluate(() => window.__r), TIMEOUT_ENV, name);
  }

  // A body that ends in time is read as usual, however slowly it came.
  h.backend.on('GET', '/api/points', () => ({
    manual(res, headers) {
      res.writeHead(200, headers);
      res.write('{"code":0,"msg":"","data":');
      setTimeout(() => res.end('{"balance":7}}'), 300);
    },
  }));
  // Listened for before the call starts: the head comes at once, and a listener added
  // after it would wait for a response that has already been seen.
  const headCame = page.waitForResponse((r) => r.url().endsWith('/api/points'));
  await startCall(page, '/api/points');
  await headCame;
  await page.clock.runFor(19000);
  await page.waitForFunction(() => window.__r !== null);
  assert.deepEqual(await page.evaluate(() => window.__r), { code: 0, msg: '', data: { balance: 7 } });
});

test('a 401 ends the session and shows the login page whatever its body; the login call is exempt', async () => {
  const expired = { code: 401, msg: '登录已过期,请重新登录', data: null };
  const session = () => page.evaluate(() => [localStorage.getItem('ostra_token'), localStorage.getItem('ostra_user')]);
  const page = await h.newPage();
  await h.openWithSession(page, { username: 'alice', is_admin: false }, '#/points');
  await waitScreen(page, 'app');

  h.backend.on('POST', '/api/auth/login', () => ({ status: 401, json: { code: 1001, msg: '账号或密码错误', data: null } }));
  await page.evaluate(() => apiLogin('alice', 'x', '', '', '', ''));
  assert.ok((await session())[0], 'the login call is exempt');
  assert.equal(new URL(page.url()).hash, '#/points');

  // [body of the 401, envelope the caller gets]
  const replies = [
    [{ status: 401, json: expired }, expired],
    [{ status: 401, raw: '<html><body>401 Authorization Required</body></html>', contentType: 'text/html' }, BAD_BODY_ENV],
    [{ status: 401, raw: '', contentType: 'text/plain' }, BAD_BODY_ENV],
  ];
  for (const [reply, envelope] of replies) {
    h.backend.reset(); // the points view asks /api/points itself: the last 401 must not greet it
    await h.openWithSession(page, { username: 'alice', is_admin: false }, '#/points');
    await waitScreen(page, 'app');
    h.backend.on('GET', '/api/points', () => reply);
    // A dialog of the ended session is answered as cancelled and leaves with it.
    await page.evaluate(() => { window.__confirmed = showConfirm({ title: 'T', text: 'x' }); });
    assert.deepEqual(await api(page, '/api/points'), envelope, JSON.stringify(reply));
    await page.waitForURL(/#\/login$/);
    await waitScreen(page, 'login');
    assert.deepEqual(await session(), [null, null]);
    assert.equal(await page.evaluate(() => Promise.race([window.__confirmed, 'still open'])), 'cancel');
    assert.equal(await page.locator('.cf-modal').count(), 0);
  }
});

test('session helpers: a stored user record that is not a JSON object reads as no user', async () => {
  const page = await freshPage();
  const got = await page.evaluate(() => {
    const out = [];
    for (const text of [null, '{oops', '42', '[]', '{"username":"a"}']) {
      if (text === null) localStorage.removeItem('ostra_user');
      else localStorage.setItem('ostra_user', text);
      out.push(savedUser());
    }
    saveSession('t1', { username: 'z' });
    out.push(getToken(), localStorage.getItem('ostra_user'));
    clearSession();
    out.push(getToken(), localStorage.getItem('ostra_user'));
    return out;
  });
  assert.deepEqual(got, [null, null, null, null, { username: 'a' }, 't1', '{"username":"z"}', '', null]);
});
