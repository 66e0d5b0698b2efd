// The stand-in backend's account services: each rule holds under repetition and under
// concurrent requests (one check-in a day, a paid order credited once, the daily redeem
// limit, one binding per account), plus votes, suggestions, notices and the heartbeat.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiGet, login, runDevserver, startDevserver } from './devserver.mjs';

let ds;
before(async () => { ds = await startDevserver(); });
after(async () => { await ds.stop(); });

let seq = 0;
// A fresh account (with its new-user gift of 100 points) and its token.
async function freshUser(admin = false) {
  const name = `svc_user_${process.pid}_${++seq}`;
  const args = ['add-user', '--data', ds.dataDir, name, 'secret123'];
  if (admin) args.push('--admin');
  assert.equal(runDevserver(args).code, 0);
  const r = await login(ds.url.backend, name, 'secret123', { machine_guid: `guid-${name}` });
  return { name, token: r.body.data.token, code: r.body.data.invite_code };
}

async function post(path, token, body) {
  const res = await fetch(ds.url.backend + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(body ?? {}),
  });
  return { status: res.status, body: await res.json() };
}
const get = async (path, token) => (await apiGet(ds.url.backend, path, token)).body;
const points = async (token) => (await get('/api/points', token)).data;

test('check-in: once a day, also when two arrive together; the overview follows', async () => {
  const u = await freshUser();
  const both = await Promise.all([post('/api/checkin', u.token), post('/api/checkin', u.token)]);
  const codes = both.map((r) => r.body.code).sort();
  assert.deepEqual(codes, [0, 400]);
  const won = both.find((r) => r.body.code === 0).body.data;
  assert.deepEqual(won, { points: 10, consecutive_days: 1, balance: 110 });
  const again = await post('/api/checkin', u.token);
  assert.equal(again.status, 400);
  assert.equal(again.body.msg, '今日已签到,明天再来吧');
  const p = await points(u.token);
  assert.equal(p.balance, 110);
  assert.equal(p.checkin.checked_today, true);
  assert.equal(p.checkin.consecutive_days, 1);
  assert.equal(p.checkin.tomorrow_points, 10);
  assert.equal(p.transactions.filter((t) => t.type === 'checkin').length, 1);
});

test('recharge: amount limits; the payment page credits a paid order once, however often it is opened', async () => {
  const u = await freshUser();
  for (const amount of [0.5, 5000.01, 10.555, 0, -1, 'abc', null, true]) {
    const r = await post('/api/points/recharge/create', u.token, { amount, channel: 'wechat' });
    assert.equal(r.status, 400, String(amount));
  }
  assert.equal((await post('/api/points/recharge/create', u.token, { amount: 10, channel: 'card' })).status, 400);
  for (const [amount, fen, pts] of [[1, 100, 10], [5000, 500000, 50000], ['10.5', 1050, 105]]) {
    const r = await post('/api/points/recharge/create', u.token, { amount, channel: 'alipay' });
    assert.equal(r.body.code, 0, String(amount));
    assert.equal(r.body.data.amount_fen, fen);
    assert.equal(r.body.data.points, pts);
  }
  const order = (await post('/api/points/recharge/create', u.token, { amount: 10.5, channel: 'wechat' })).body.data;
  assert.match(order.order_no, /^RC/);
  assert.equal(order.qr_url, `${ds.url.backend}/pay/${order.order_no}`);
  const status = () => get(`/api/points/recharge/status?order_no=${order.order_no}`, u.token);
  assert.equal((await status()).data.paid, false);

  const pages = await Promise.all([1, 2, 3, 4].map(() => fetch(order.qr_url).then((r) => r.text())));
  for (const html of pages) assert.match(html, /支付成功/);
  assert.match(await (await fetch(order.qr_url)).text(), /支付成功/);
  assert.equal((await status()).data.paid, true);
  const p = await points(u.token);
  assert.equal(p.balance, 100 + 105);
  assert.equal(p.transactions.filter((t) => t.type === 'recharge').length, 1);

  const other = await freshUser();
  assert.equal((await get(`/api/points/recharge/status?order_no=${order.order_no}`, other.token)).code, 404, 'not another account\'s order');
  const missing = await fetch(`${ds.url.backend}/pay/RCnothing`);
  assert.equal(missing.status, 404);
});

test('redeem: the daily limit holds under concurrent requests; points must cover the cost', async () => {
  const u = await freshUser();
  const quotaBefore = (await get('/api/tools', u.token)).data.quotas.vell_map;
  const items = (await get('/api/redeem/items', u.token)).data;
  const item = items.find((i) => i.item_key === 'vell_map_1');
  assert.deepEqual([item.cost_points, item.quota_per_unit, item.daily_limit], [20, 1, 5]);
  const tries = await Promise.all(Array.from({ length: 8 }, () => post('/api/redeem', u.token, { item_key: 'vell_map_1', qty: 1 })));
  const won = tries.filter((r) => r.body.code === 0);
  assert.equal(won.length, 5);
  assert.ok(tries.filter((r) => r.body.code !== 0).every((r) => r.body.msg === '今日兑换次数已达上限'));
  assert.deepEqual(won.map((r) => r.body.data.quota_gained), [1, 1, 1, 1, 1]);
  assert.equal((await get('/api/tools', u.token)).data.quotas.vell_map, quotaBefore + 5, 'the bought uses reach the tool hall');
  assert.equal((await points(u.token)).balance, 0);
  const poor = await post('/api/redeem', u.token, { item_key: 'cq2vell_5', qty: 1 });
  assert.equal(poor.body.msg, '积分不足');
  assert.equal((await post('/api/redeem', u.token, { item_key: 'nothing', qty: 1 })).status, 404);
  assert.equal((await post('/api/redeem', u.token, { item_key: 'cq2vell_5', qty: 0 })).status, 400);
  assert.equal((await points(u.token)).total_spent, 100);
});

test('referral: an account binds once (also two codes at once), never to itself or an unknown code', async () => {
  const inviter1 = await freshUser();
  const inviter2 = await freshUser();
  const u = await freshUser();
  assert.equal((await post('/api/referral/bind', u.token, { invite_code: u.code })).body.msg, '不能填写自己的邀请码');
  assert.equal((await post('/api/referral/bind', u.token, { invite_code: 'ZZZZZZZZ' })).body.msg, '邀请码不存在,请核对');
  const both = await Promise.all([
    post('/api/referral/bind', u.token, { invite_code: inviter1.code.toLowerCase() }),
    post('/api/referral/bind', u.token, { invite_code: inviter2.code }),
  ]);
  assert.deepEqual(both.map((r) => r.body.code).sort(), [0, 400]);
  const again = await post('/api/referral/bind', u.token, { invite_code: inviter1.code });
  assert.equal(again.body.msg, '已绑定过邀请人,不能重复绑定');
  const mine = (await get('/api/referral/my', u.token)).data;
  assert.equal(mine.has_inviter, true);
  const views = await Promise.all([inviter1, inviter2].map(async (i) => (await get('/api/referral/my', i.token)).data));
  assert.deepEqual(views.map((v) => v.invitee_count).sort(), [0, 1]);
  const w = views.find((v) => v.invitee_count === 1);
  assert.equal(w.register_reward, 20);
  assert.deepEqual(w.invitees.map((i) => [i.username, i.is_signed, i.zone_count, i.rewarded]), [[u.name, false, 0, false]]);
  assert.match(w.invitees[0].bound_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
});

test('votes: a second vote replaces the first; suggestions are checked; the list is for administrators', async () => {
  const u = await freshUser();
  const before = (await get('/api/feedback/tools', u.token)).data;
  const base = before.votes.drop_rate ?? { up: 0, down: 0 };
  assert.equal((await post('/api/feedback/vote', u.token, { tool_key: 'drop_rate', vote: 1 })).body.code, 0);
  assert.equal((await post('/api/feedback/vote', u.token, { tool_key: 'drop_rate', vote: 2 })).body.code, 0);
  const after = (await get('/api/feedback/tools', u.token)).data;
  assert.deepEqual(after.votes.drop_rate, { up: base.up, down: base.down + 1 });
  assert.equal(after.my.drop_rate, 2);
  assert.equal((await post('/api/feedback/vote', u.token, { tool_key: 'drop_rate', vote: 3 })).status, 400);
  assert.equal((await post('/api/feedback/vote', u.token, { tool_key: 'nope', vote: 1 })).status, 404);
  assert.ok(after.tools.every((t) => t.tool_key && t.name && typeof t.category === 'string' && Number.isInteger(t.sort)));

  for (const [content, qq, msg] of [['  四个字啊 ', '12345', '留言内容至少 5 个字'], ['五个字就行', '01234', 'QQ号格式不正确（5-15位数字）'],
    ['五个字就行', '1234', 'QQ号格式不正确（5-15位数字）'], ['字'.repeat(501), '12345', '留言内容最多 500 字']]) {
    assert.equal((await post('/api/feedback/message', u.token, { tool_key: 'drop_rate', qq, content })).body.msg, msg);
  }
  const text = `建议 ${u.name} <b>`;
  assert.equal((await post('/api/feedback/message', u.token, { tool_key: 'drop_rate', qq: '9' + '0'.repeat(14), content: text })).body.code, 0);
  const refused = await apiGet(ds.url.backend, '/api/feedback/admin/list', u.token);
  assert.equal(refused.status, 403);
  const admin = await freshUser(true);
  const list = (await get('/api/feedback/admin/list', admin.token)).data.list;
  assert.deepEqual(list[0], { ...list[0], username: u.name, qq: '900000000000000', tool_name: '爆率调整', content: text });
});

test('notices: the push command feeds latest, the list and the heartbeat; the heartbeat counts online time', async () => {
  const u = await freshUser();
  const r = runDevserver(['push', '--data', ds.dataDir, '--url', 'https://example.com/x', '服务器维护\n今晚']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(runDevserver(['push', '--data', ds.dataDir]).code, 2, 'no text');
  const latest = (await get('/api/push/latest', u.token)).data;
  assert.equal(latest.content, '服务器维护\n今晚');
  assert.equal(latest.url, 'https://example.com/x');
  assert.ok(Number.isInteger(latest.id) && latest.id > 0);
  const list = (await get('/api/push/list', u.token)).data;
  assert.deepEqual(list[0], { content: latest.content, time: latest.time, url: latest.url });
  assert.ok(list.every((n) => !('id' in n)));
  const beat = await post('/api/client/heartbeat', u.token);
  assert.equal(beat.body.code, 0);
  assert.deepEqual(beat.body.push, latest);
  assert.equal(beat.body.data.online_seconds, 0);
  assert.equal((await post('/api/client/heartbeat', u.token)).body.data.online_seconds >= 0, true);
});

test("tool uses: the first use of each of the day's first three tools pays the task, once each", async () => {
  const u = await freshUser();
  const before = (await points(u.token)).balance;
  for (const key of ['vell_map', 'vell_map', 'cq2vell', 'mat_stitch', 'drop_rate'])
    assert.equal((await post('/api/tools/use', u.token, { tool_key: key })).body.code, 0, key);
  const after = await points(u.token);
  assert.equal(after.balance, before + 15);
});
