// The points view and the recharge dialog against the fake backend: the check-in grid,
// the task rows' defaults, the ledger's signs and member names, the amount limits, one
// order per press, payment found by polling, the polling's end, closing mid-request.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './lib/harness.mjs';
import { waitFor } from './lib/shell.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); });

const ALICE = { username: 'alice', is_admin: false, invite_prompt_off: 1 };
const ok = (data, msg = '') => ({ status: 200, json: { code: 0, msg, data } });

function overview(checkin = {}, extra = {}) {
  return {
    balance: 120, total_earned: 150, total_spent: 30,
    checkin: { checked_today: false, consecutive_days: 0, bonus_day: 7, base_points: 10, bonus_points: 50,
      milestone_day: 30, milestone_points: 100, tomorrow_points: 10, ...checkin },
    tasks: { tool_use_times: 3, tool_use_count: 1, tool_use_points: 5 },
    transactions: [],
    ...extra,
  };
}

async function openPoints(data) {
  h.backend.on('GET', '/api/points', () => ok(data));
  const page = await h.newPage();
  await h.openWithSession(page, ALICE, '#/points');
  await page.waitForSelector('.ck-grid');
  return page;
}

// Per cell of the grid: its label and which of done/today/bonus it carries.
const gridCells = (page) => page.$$eval('.ck-day', (els) => els.map((e) =>
  e.querySelector('.ck-label').textContent + ':' + ['done', 'today', 'bonus', 'ms'].filter((c) => e.classList.contains(c)).join('+')));

test('the check-in grid: done days, today, the bonus day and the milestone', async () => {
  const cases = [
    // [checkin members, expected cells (seven days, then the milestone), tip]
    [{ consecutive_days: 10, tomorrow_points: 10 },
      ['done', 'done', 'done', 'today', '', '', 'bonus'], 'ms+bonus', '连签10天,今日签到可得10积分'],
    [{ consecutive_days: 7 }, ['today', '', '', '', '', '', 'bonus'], 'ms+bonus', '连签7天,今日签到可得10积分'],
    [{ consecutive_days: 7, checked_today: true, tomorrow_points: 10 },
      ['done', 'done', 'done', 'done', 'done', 'done', 'done+bonus'], 'ms+bonus', '今天已签到 ✓ 连签7天,明日签到可得10积分'],
    [{ consecutive_days: 29, tomorrow_points: 110 }, ['done', 'today', '', '', '', '', 'bonus'], 'today+bonus+ms', null],
    [{ consecutive_days: 30, checked_today: true }, ['done', 'done', '', '', '', '', 'bonus'], 'done+bonus+ms', null],
  ];
  for (const [ck, days, ms, tip] of cases) {
    const page = await openPoints(overview(ck));
    const cells = await gridCells(page);
    const want = days.map((c, i) => `第${i + 1}天:` + c.split('+').filter(Boolean).join('+'));
    want.push('第30天:' + ['done', 'today', 'bonus', 'ms'].filter((c) => ms.split('+').includes(c)).join('+'));
    assert.deepEqual(cells, want, JSON.stringify(ck));
    if (tip) assert.equal(await page.textContent('.ck-tip'), tip);
    const btn = page.locator('#btn-checkin');
    assert.equal(await btn.isDisabled(), ck.checked_today === true);
    assert.equal(await btn.textContent(), ck.checked_today ? '今日已签到' : '立即签到');
    await page.context().close();
  }
});

test('zero or missing figures take their defaults: a seven-day cycle and the 3 × 5 tool task', async () => {
  const data = overview({ bonus_day: 0, base_points: 0, bonus_points: 0, milestone_day: 0, milestone_points: 0 });
  data.tasks = { tool_use_times: 0, tool_use_points: 0 };
  const page = await openPoints(data);
  assert.equal((await gridCells(page)).length, 8);
  assert.deepEqual(await page.$$eval('.ck-pts', (els) => els.map((e) => e.textContent)),
    ['10分', '10分', '10分', '10分', '10分', '10分', '50分', '100分']);
  const rows = await page.$$eval('.task-row', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
  assert.equal(rows[1], '▣ 使用3次不同工具 每使用一个新工具 +5分 · 今日 0/3 +15 去使用');
  await page.click('.task-go[data-task="tools"]');
  await page.waitForFunction(() => location.hash === '#/tools');
});

test('ledger: signs and colours of the change, lower-case members before capitalised ones', async () => {
  const page = await openPoints(overview({}, {
    transactions: [
      { type: 'checkin', points: 10, balance_after: 130, remark: '连签', created_at: '2026-03-09 08:05:00' },
      { type: 'redeem', points: -20, balance_after: 110, remark: '兑换' },
      { type: 'adjust', points: 0, balance_after: 110 },
      { type: '', Type: 'gift', points: 7, Points: 9, BalanceAfter: 1, remark: '', Remark: '大写', CreatedAt: '2026-03-10 09:00:00' },
      { Type: 'mystery', Points: 3, balance_after: null, BalanceAfter: 4 },
    ],
  }));
  const rows = await page.$$eval('.data-list tbody tr', (trs) => trs.map((tr) => {
    const td = tr.querySelectorAll('td');
    return [td[0].textContent, td[1].textContent, getComputedStyle(td[1]).color, td[2].textContent, td[3].textContent, td[4].textContent];
  }));
  const okColour = await page.evaluate(() => { const e = document.createElement('i'); e.style.color = 'var(--ok)'; document.body.append(e); const c = getComputedStyle(e).color; e.remove(); return c; });
  const redColour = await page.evaluate(() => { const e = document.createElement('i'); e.style.color = 'var(--red-hi)'; document.body.append(e); const c = getComputedStyle(e).color; e.remove(); return c; });
  assert.deepEqual(rows, [
    ['签到', '+10', okColour, '130', '连签', '3-09 08:05'],
    ['兑换', '-20', redColour, '110', '兑换', '-'],
    ['调整', '0', redColour, '110', '', '-'],
    ['新人赠送', '+7', okColour, '1', '大写', '3-10 09:00'],
    ['mystery', '+3', okColour, '4', '', '-'],
  ]);
});

test('a failed overview shows the backend message alone; a check-in refused keeps the view', async () => {
  h.backend.on('GET', '/api/points', () => ({ status: 500, json: { code: 500, msg: '服务器维护中', data: null } }));
  const page = await h.newPage();
  await h.openWithSession(page, ALICE, '#/points');
  await page.waitForFunction(() => document.querySelector('#view-container .empty .load-msg')?.textContent === '服务器维护中');
  assert.equal(await page.locator('#view-container > *').count(), 1);

  // The failed view offers a retry, which loads it once the server answers.
  h.backend.on('GET', '/api/points', () => ok(overview()));
  h.backend.on('POST', '/api/checkin', () => ({ status: 400, json: { code: 400, msg: '今日已签到', data: null } }));
  await page.click('#view-container .load-retry');
  await page.waitForSelector('#btn-checkin');
  const renders = h.backend.calls('GET', '/api/points').length;
  await page.click('#btn-checkin');
  await page.waitForFunction(() => document.querySelector('.toast.show.err')?.textContent === '今日已签到');
  assert.equal(h.backend.calls('GET', '/api/points').length, renders, 'not re-rendered');

  h.backend.on('POST', '/api/checkin', () => ok({ points: 50 }));
  await page.click('#btn-checkin');
  await page.waitForFunction(() => document.querySelector('.toast.show:not(.err)')?.textContent === '签到成功 +50 积分');
  await waitFor('the re-render and the refreshed cache', () => h.backend.calls('GET', '/api/points').length >= renders + 2, { timeout: 5000 });
  assert.equal(h.backend.calls('GET', '/api/points').length, renders + 2, 're-rendered, then the cache refreshed');
});

async function openRecharge() {
  const page = await openPoints(overview());
  await page.click('#btn-recharge');
  await page.waitForSelector('#rc-modal');
  return page;
}

test('recharge amounts: 1 to 5000 yuan; 10.5 previews 105 points and is sent as 10.5', async () => {
  h.backend.on('POST', '/api/points/recharge/create', () => ({ status: 400, json: { code: 400, msg: '渠道维护', data: null } }));
  const page = await openRecharge();
  await page.waitForFunction(() => document.activeElement?.id === 'rc-amount');
  for (const [amount, preview] of [['0.5', '5'], ['5000.01', '50000'], ['', '0'], ['abc', '0']]) {
    await page.fill('#rc-amount', amount).catch(() => page.evaluate((v) => { const e = document.querySelector('#rc-amount'); e.value = v; e.dispatchEvent(new Event('input')); }, amount));
    assert.equal(await page.textContent('#rc-pts'), preview, amount);
    await page.click('#rc-go');
    await page.waitForFunction(() => document.querySelector('.toast.show.err')?.textContent === '请输入 1 ~ 5000 元之间的金额');
    await page.evaluate(() => document.querySelector('.toast').classList.remove('show'));
  }
  assert.equal(h.backend.calls('POST', '/api/points/recharge/create').length, 0, 'nothing sent');

  for (const [amount, sent] of [['1', 1], ['5000', 5000], ['10.5', 10.5]]) {
    await page.fill('#rc-amount', amount);
    await page.click('#rc-go');
    await page.waitForFunction(() => document.querySelector('.toast.show.err')?.textContent === '渠道维护');
    await page.evaluate(() => document.querySelector('.toast').classList.remove('show'));
    assert.deepEqual(h.backend.calls('POST', '/api/points/recharge/create').at(-1).body, { amount: sent, channel: 'wechat' });
  }
  assert.equal(await page.textContent('#rc-pts'), '105');
  await page.click('.rc-quick button[data-amount="500"]');
  assert.equal(await page.textContent('#rc-pts'), '5000');
  await page.click('#rc-alipay');
  assert.deepEqual(await page.$$eval('.rc-channel.on', (els) => els.map((e) => e.id)), ['rc-alipay']);
  assert.equal(await page.isVisible('#rc-step-form'), true, 'a refused order stays on the form');
  assert.equal(await page.inputValue('#rc-amount'), '500');
});

test('two quick presses send one order; the QR step draws the code, polling finds the payment', async () => {
  let release;
  h.backend.on('POST', '/api/points/recharge/create', () => ({
    manual(res, headers) {
      release = () => {
        res.writeHead(200, headers);
        res.end(JSON.stringify({ code: 0, msg: '', data: { order_no: 'RC1', qr_url: 'http://127.0.0.1:1/pay/RC1', amount_fen: 1050, points: 105, channel: 'alipay' } }));
      };
    },
  }));
  let statusCalls = 0;
  h.backend.on('GET', '/api/points/recharge/status', () => ok({ paid: ++statusCalls >= 2 }));
  const page = await openRecharge();
  await page.fill('#rc-amount', '10.5');
  await page.evaluate(() => { const b = document.querySelector('#rc-go'); b.click(); b.click(); });
  assert.equal(await page.textContent('#rc-go'), '下单中…');
  assert.equal(await page.isDisabled('#rc-go'), true);
  await waitFor('the order request', () => release);
  release();
  await page.waitForSelector('#rc-step-qr:not(.hidden)');
  assert.equal(h.backend.calls('POST', '/api/points/recharge/create').length, 1);
  assert.equal(await page.textContent('#rc-qr-channel'), '支付宝');
  assert.equal(await page.textContent('#rc-qr-amount'), '¥10.50');
  assert.equal(await page.textContent('#rc-qr-pts'), '+105');
  assert.equal(await page.textContent('#rc-tip'), '等待支付完成…');
  const qr = await page.evaluate(() => {
    const c = document.querySelector('#rc-qrbox canvas');
    const img = document.querySelector('#rc-qrbox img');
    return { title: document.querySelector('#rc-qrbox').title, w: c.width, h: c.height, img: !!img };
  });
  assert.deepEqual(qr, { title: 'http://127.0.0.1:1/pay/RC1', w: 220, h: 220, img: true });

  await page.waitForFunction(() => document.querySelector('#rc-tip')?.textContent === '支付成功!积分已到账', null, { timeout: 10000 });
  assert.equal(await page.getAttribute('#rc-tip', 'class'), 'rc-tip rc-tip-ok');
  assert.equal(await page.isVisible('#rc-close2'), true);
  assert.equal(statusCalls, 2);
  assert.equal(h.backend.calls('GET', '/api/points/recharge/status')[0].query, '?order_no=RC1');
  await page.waitForFunction(() => document.querySelector('.toast.show')?.textContent === '充值成功 +105 积分已到账');
  await page.click('#rc-close2');
  assert.equal(await page.locator('#rc-modal').count(), 0);
});

async function qrStep(page) {
  await page.click('#btn-recharge');
  await page.fill('#rc-amount', '10');
  await page.click('#rc-go');
  await page.waitForSelector('#rc-step-qr:not(.hidden)');
}

test('polling: 2500 ms, then 3000 ms after each reply, 201 requests at most, then the time-out tip', async () => {
  h.backend.on('POST', '/api/points/recharge/create', () => ok({ order_no: 'RC2', qr_url: 'x', amount_fen: 1000, points: 100, channel: 'wechat' }));
  h.backend.on('GET', '/api/points/recharge/status', () => ok({ paid: false }));
  h.backend.on('GET', '/api/points', () => ok(overview()));
  const page = await h.newPage();
  await page.clock.install({ time: new Date('2026-12-10T08:00:00') });
  await h.openWithSession(page, ALICE, '#/points');
  await page.waitForSelector('#btn-recharge');
  await page.clock.pauseAt(new Date('2026-12-10T08:01:00'));
  await qrStep(page);
  const count = () => h.backend.calls('GET', '/api/points/recharge/status').length;
  await page.clock.runFor(2499);
  assert.equal(count(), 0);
  await page.clock.runFor(1);
  await waitFor('the first status request', () => count() >= 1, { timeout: 2000 });
  for (let i = 2; i <= 201; i++) {
    await new Promise((r) => setTimeout(r, 15)); // the reply reaches the page and arms the next timer
    await page.clock.runFor(2999);
    if (i <= 3 || i === 201) {
      // Not before its time (a few of them: each look costs a real wait).
      await new Promise((r) => setTimeout(r, 40));
      assert.equal(count(), i - 1, `status request ${i} before 3000 ms had passed`);
    }
    await page.clock.runFor(1);
    await waitFor(`status request ${i}, 3000 ms after the previous reply`, () => count() >= i, { timeout: 2000 });
    assert.equal(count(), i);
  }
  await page.waitForFunction(() => document.querySelector('#rc-tip')?.textContent === '轮询超时,支付完成后积分仍会自动到账,可关闭本窗口');
  await page.clock.runFor(30000);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(count(), 201);
});

test('closing while a status request is in flight: its reply is handled once, nothing further is sent', async () => {
  h.backend.on('POST', '/api/points/recharge/create', () => ok({ order_no: 'RC3', qr_url: 'x', amount_fen: 1000, points: 100, channel: 'wechat' }));
  let answer;
  h.backend.on('GET', '/api/points/recharge/status', () => ({ manual(res, headers) { answer = () => { res.writeHead(200, headers); res.end(JSON.stringify({ code: 0, msg: '', data: { paid: true } })); }; } }));
  const page = await openPoints(overview());
  await qrStep(page);
  await waitFor('the first status request', () => answer);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#rc-modal').count(), 0);
  answer();
  await page.waitForFunction(() => document.querySelector('.toast.show')?.textContent === '充值成功 +100 积分已到账');
  await new Promise((r) => setTimeout(r, 3500));
  assert.equal(h.backend.calls('GET', '/api/points/recharge/status').length, 1);

  // "重新下单" stops the chain too and keeps amount and channel.
  h.backend.on('GET', '/api/points/recharge/status', () => ok({ paid: false }));
  await qrStep(page);
  await page.click('#rc-back');
  assert.equal(await page.isVisible('#rc-step-form'), true);
  assert.equal(await page.inputValue('#rc-amount'), '10');
  assert.equal(await page.innerHTML('#rc-qrbox'), '');
  await new Promise((r) => setTimeout(r, 3000));
  assert.equal(h.backend.calls('GET', '/api/points/recharge/status').length, 1);
});
