// The stand-in backend: envelope, login, sessions, account data and CORS.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiGet, login, runDevserver, startDevserver } from './devserver.mjs';

let ds;
before(async () => { ds = await startDevserver(); });
after(async () => { await ds.stop(); });

function assertEnvelope(body) {
  assert.deepEqual(Object.keys(body), ['code', 'msg', 'data']);
  assert.equal(typeof body.code, 'number');
  assert.equal(typeof body.msg, 'string');
}

function assertFailure({ status, body }, wantStatus) {
  assert.equal(status, wantStatus);
  assertEnvelope(body);
  assert.notEqual(body.code, 0);
  assert.equal(body.data, null);
  assert.ok(body.msg.length > 0);
}

describe('login', () => {
  test('the seed user signs in and gets a token and its account members', async () => {
    const r = await login(ds.url.backend, 'gm_demo', 'demo12345',
      { client_version: '20261210', client_name: 'Ostrakit', machine_guid: 'guid-login-test' });
    assert.equal(r.status, 200);
    assertEnvelope(r.body);
    assert.equal(r.body.code, 0);
    assert.equal(r.body.msg, '登录成功');
    const d = r.body.data;
    assert.match(d.token, /^[0-9a-f]{64}$/);
    assert.equal(d.username, 'gm_demo');
    assert.equal(d.is_admin, false);
    assert.equal(d.invite_prompt_off, false);
    assert.match(d.invite_code, /^[A-Z0-9]{8}$/);

    const again = await login(ds.url.backend, 'gm_demo', 'demo12345');
    assert.notEqual(again.body.data.token, d.token, 'every login issues a new token');
  });

  test('the seed administrator is flagged', async () => {
    const r = await login(ds.url.backend, 'gm_admin', 'admin12345');
    assert.equal(r.body.code, 0);
    assert.equal(r.body.data.is_admin, true);
  });

  test('wrong credentials fail alike for a wrong password and an unknown user', async () => {
    const wrong = await login(ds.url.backend, 'gm_demo', 'demo1234');
    const unknown = await login(ds.url.backend, 'nobody_here', 'demo12345');
    const spaced = await login(ds.url.backend, 'gm_demo', ' demo12345');
    for (const r of [wrong, unknown, spaced]) assertFailure(r, 401);
    assert.equal(wrong.body.msg, unknown.body.msg);
  });

  test('missing fields and bodies that are not JSON objects answer 400', async () => {
    for (const body of ['{}', '{"username":"gm_demo"}', '{"username":"gm_demo","password":5}', 'not json', '[1]']) {
      const res = await fetch(`${ds.url.backend}/api/auth/login`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body,
      });
      assertFailure({ status: res.status, body: await res.json() }, 400);
    }
  });
});

describe('sessions', () => {
  test('account routes answer 401 without a token, with a bad one, and with a malformed header', async () => {
    const cases = [
      {},
      { Authorization: `Bearer ${'0'.repeat(64)}` },
      { Authorization: 'Bearer ' },
      { Authorization: 'Bearer not-a-token' },
      { Authorization: 'Basic Z21fZGVtbzpkZW1vMTIzNDU=' },
    ];
    for (const path of ['/api/me', '/api/points']) {
      for (const headers of cases) {
        const res = await fetch(`${ds.url.backend}${path}`, { headers });
        assertFailure({ status: res.status, body: await res.json() }, 401);
      }
    }
    const res = await fetch(`${ds.url.backend}/api/user/prefs`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"invite_prompt_off":1}',
    });
    assertFailure({ status: res.status, body: await res.json() }, 401);
  });

  test('unknown routes and methods answer the envelope', async () => {
    assertFailure(await apiGet(ds.url.backend, '/api/nothing'), 404);
    const res = await fetch(`${ds.url.backend}/api/me`, { method: 'DELETE' });
    assertFailure({ status: res.status, body: await res.json() }, 405);
  });
});

describe('account data', () => {
  let token;
  before(async () => { token = (await login(ds.url.backend, 'gm_demo', 'demo12345')).body.data.token; });

  test('/api/me returns the signed-in account', async () => {
    const r = await apiGet(ds.url.backend, '/api/me', token);
    assert.equal(r.status, 200);
    assertEnvelope(r.body);
    assert.equal(r.body.code, 0);
    assert.equal(r.body.data.username, 'gm_demo');
    assert.equal(r.body.data.is_admin, false);
    assert.equal(r.body.data.token, undefined, 'no token in /api/me');
  });

  test('/api/points shows the real balance, totals and ledger', async () => {
    const r = await apiGet(ds.url.backend, '/api/points', token);
    assert.equal(r.body.code, 0);
    const d = r.body.data;
    // The new-user gift, then the reward for the seeded invitee who met the conditions.
    assert.equal(d.balance, 120);
    assert.equal(d.total_earned, 120);
    assert.equal(d.total_spent, 0);
    assert.deepEqual(d.transactions.map((t) => [t.type, t.points, t.balance_after]), [['refer', 20, 120], ['gift', 100, 100]]);
    const gift = d.transactions[1];
    assert.match(gift.created_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.deepEqual(d.checkin, {
      checked_today: false, consecutive_days: 0, bonus_day: 7, base_points: 10, bonus_points: 50,
      milestone_day: 30, milestone_points: 100, tomorrow_points: 10,
    });
    assert.deepEqual(d.tasks, { tool_use_times: 3, tool_use_count: 0, tool_use_points: 5 });
  });

  test('invite_prompt_off set through /api/user/prefs comes back from /api/me and the next login', async () => {
    const post = (body) => fetch(`${ds.url.backend}/api/user/prefs`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body,
    }).then(async (res) => ({ status: res.status, body: await res.json() }));

    for (const bad of ['{}', '{"invite_prompt_off":"yes"}', '{"invite_prompt_off":2}']) assertFailure(await post(bad), 400);
    const ok = await post('{"invite_prompt_off":1}');
    assert.equal(ok.body.code, 0);
    assert.equal((await apiGet(ds.url.backend, '/api/me', token)).body.data.invite_prompt_off, true);
    assert.equal((await login(ds.url.backend, 'gm_demo', 'demo12345')).body.data.invite_prompt_off, true);
    await post('{"invite_prompt_off":0}');
    assert.equal((await apiGet(ds.url.backend, '/api/me', token)).body.data.invite_prompt_off, false);
  });
});

describe('invite codes at login', () => {
  const add = (name) => {
    const r = runDevserver(['add-user', '--data', ds.dataDir, name, 'secret123']);
    assert.equal(r.code, 0, r.stderr);
  };

  test("a new user's first login binds it to the code's owner; later logins and bad codes do not", async () => {
    const inviter = await login(ds.url.backend, 'gm_admin', 'admin12345', { machine_guid: 'inviter-pc' });
    const code = inviter.body.data.invite_code;
    for (const n of ['invitee_a', 'invitee_b', 'invitee_c', 'invitee_d']) add(n);

    const bound = await login(ds.url.backend, 'invitee_a', 'secret123',
      { invite_code: ` ${code.toLowerCase()} `, machine_guid: 'invitee-pc' });
    assert.equal(bound.body.code, 0);
    assert.equal(bound.body.data.has_inviter, true);
    assert.notEqual(bound.body.msg, '登录成功');

    const sameMachine = await login(ds.url.backend, 'invitee_b', 'secret123',
      { invite_code: code, machine_guid: 'inviter-pc' });
    assert.equal(sameMachine.body.code, 0, 'the login itself succeeds');
    assert.equal(sameMachine.body.data.has_inviter, false);

    const badCode = await login(ds.url.backend, 'invitee_c', 'secret123', { invite_code: 'ZZZZZZZZ' });
    assert.equal(badCode.body.code, 0);
    assert.equal(badCode.body.data.has_inviter, false);

    await login(ds.url.backend, 'invitee_d', 'secret123');
    const later = await login(ds.url.backend, 'invitee_d', 'secret123', { invite_code: code });
    assert.equal(later.body.data.has_inviter, false, 'only a first login binds');

    const own = await login(ds.url.backend, 'gm_demo', 'demo12345');
    const self = await login(ds.url.backend, 'invitee_c', 'secret123', { invite_code: own.body.data.invite_code });
    assert.equal(self.body.data.has_inviter, false, 'not the first login any more');
  });
});

describe('CORS', () => {
  const preflight = (origin) => fetch(`${ds.url.backend}/api/points`, {
    method: 'OPTIONS',
    headers: {
      Origin: origin,
      'Access-Control-Request-Method': 'GET',
      'Access-Control-Request-Headers': 'authorization,content-type',
    },
  });

  test('loopback page origins pass the preflight and get their origin echoed', async () => {
    for (const origin of ['http://127.0.0.1:23100', 'http://localhost:23100', 'http://127.0.0.1:1', 'http://localhost:65535']) {
      const res = await preflight(origin);
      assert.ok(res.status === 204 || res.status === 200, origin);
      assert.equal(res.headers.get('access-control-allow-origin'), origin);
      assert.match(res.headers.get('vary'), /Origin/);
      const headers = res.headers.get('access-control-allow-headers').toLowerCase();
      assert.ok(headers.includes('authorization') && headers.includes('content-type'), headers);
      const methods = res.headers.get('access-control-allow-methods');
      for (const m of ['GET', 'POST', 'PUT', 'DELETE', 'OPTIONS']) assert.ok(methods.includes(m), methods);
    }
    const res = await fetch(`${ds.url.backend}/api/me`, { headers: { Origin: 'http://localhost:23100' } });
    assert.equal(res.status, 401);
    assert.equal(res.headers.get('access-control-allow-origin'), 'http://localhost:23100',
      'the page must be able to read a 401');
  });

  test('any other origin gets no CORS headers', async () => {
    const foreign = [
      'http://evil.example', 'http://127.0.0.1', 'http://localhost', 'https://127.0.0.1:23100',
      'http://127.0.0.1:23100.evil.example', 'http://localhost:0', 'http://localhost:65536',
      'http://127.0.0.1:023100', 'http://127.0.0.2:23100', 'null', 'http://LOCALHOST:23100',
    ];
    for (const origin of foreign) {
      const res = await preflight(origin);
      await res.arrayBuffer();
      assert.equal(res.headers.get('access-control-allow-origin'), null, origin);
      assert.equal(res.headers.get('access-control-allow-methods'), null, origin);
      assert.ok(res.status >= 400, `${origin}: ${res.status}`);
    }
    const res = await fetch(`${ds.url.backend}/api/auth/login`, {
      method: 'POST', headers: { Origin: 'http://evil.example', 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: 'gm_demo', password: 'demo12345' }),
    });
    const body = await res.json();
    assert.equal(res.headers.get('access-control-allow-origin'), null);
    assert.equal(res.status, 403);
    assert.equal(body.data, null, 'a foreign page never gets a token');
  });
});
