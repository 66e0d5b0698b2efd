// Heartbeat, push polling, the banner and the notice centre against the fake backend.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, typeLogin } from './lib/harness.mjs';
import { waitFor } from './lib/shell.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); });

const ALICE = { username: 'alice', is_admin: false, invite_prompt_off: 1 };
const ok = (data, extra = {}) => ({ status: 200, json: { code: 0, msg: '', data, ...extra } });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits (in real time) until the backend has seen `n` such calls, then answers the count.
async function calls(method, path, n) {
  for (let i = 0; i < 200 && h.backend.calls(method, path).length < n; i++) await sleep(10);
  return h.backend.calls(method, path).length;
}
const store = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

async function openWithClock(hash = '#/tools') {
  const page = await h.newPage();
  await page.clock.install({ time: new Date('2026-12-10T08:00:00') });
  await h.openWithSession(page, ALICE, hash);
  await page.waitForSelector('#view-container .view-title');
  return page;
}

test('one banner for a notice delivered by the heartbeat and the poll; the seen-id rule', async () => {
  const rec = { id: 7, content: '第一行\n<b>第二行</b>', time: '2026-12-10 08:00' };
  const page = await openWithClock();
  h.backend.on('POST', '/api/client/heartbeat', () => ok(null, { push: rec }));
  h.backend.on('GET', '/api/push/latest', () => ok(rec));
  await page.evaluate(() => Promise.all([beatOnce(), pollPush()]));
  await page.waitForSelector('#pushNoticeBar.show');
  assert.equal(await page.locator('.push-notice').count(), 1);
  assert.equal(await page.innerHTML('.push-notice-text'), '第一行<br>&lt;b&gt;第二行&lt;/b&gt;');
  assert.equal(await page.textContent('.push-notice-time'), '2026-12-10 08:00');
  assert.equal(await page.locator('.push-notice-link').count(), 0);
  assert.equal(await store(page, 'ostra_push_seen'), '7');
  await page.click('.push-notice-close');
  await page.clock.runFor(400);
  await page.waitForFunction(() => !document.querySelector('#pushNoticeBar'));

  await page.evaluate(() => pollPush());
  await page.evaluate(() => beatOnce());
  await sleep(200);
  assert.equal(await page.locator('#pushNoticeBar').count(), 0, 'delivered again: no banner');

  // An older id (or its text form) is not shown but still drives the dot.
  await page.evaluate(() => { localStorage.setItem('ostra_push_read_id', '7'); updateNoticeDot(); });
  assert.equal(await page.isVisible('#notice-dot'), false);
  await page.evaluate(() => handlePush({ id: '9', content: 'x' }));
  await page.waitForSelector('#pushNoticeBar');
  await page.evaluate(() => { localStorage.setItem('ostra_push_seen', '20'); handlePush({ id: 12, content: 'old' }); });
  assert.equal(await page.textContent('.push-notice-text'), 'x');
  assert.equal(await store(page, 'ostra_push_latest_id'), '12');
  assert.equal(await page.isVisible('#notice-dot'), true);
  assert.equal(await page.getAttribute('#nav-notice', 'class'), 'has-new');
  await page.evaluate(() => handlePush({ content: 'no id' }));
  assert.equal(await page.textContent('.push-notice-text'), 'x');
  assert.deepEqual(page.jsErrors, []);
});

test('links: only http and https open; other schemes show the notice without a link', async () => {
  const page = await openWithClock();
  await page.evaluate(() => showPushNotice('看这里', '', 'javascript:alert(1)'));
  await page.waitForSelector('#pushNoticeBar');
  assert.equal(await page.locator('.push-notice-link').count(), 0);
  assert.equal(await page.getAttribute('.push-notice-body', 'class'), 'push-notice-body');
  await page.click('.push-notice-body');
  assert.equal(await page.locator('#pushNoticeBar').count(), 1, 'a body without a link does nothing');

  await page.evaluate(() => showPushNotice('看这里', '12:00', 'HTTPS://example.com/a'));
  assert.equal(await page.locator('#pushNoticeBar').count(), 1, 'replaced at once');
  assert.equal(await page.textContent('.push-notice-link'), '点击查看详情 →', 'the scheme in capitals counts');
  assert.equal(await page.locator('.push-notice-time').count(), 0);
  await page.evaluate(() => showPushNotice('看这里', '12:00', 'https://example.com/a'));
  await page.click('.push-notice-body');
  if (h.ui) {
    await waitFor('the link handed to the browser', () => h.ui.svc.openurl.includes('https://example.com/a'), { timeout: 2000 });
  }
  await page.clock.runFor(400);
  await page.waitForFunction(() => !document.querySelector('#pushNoticeBar'));
});

test('the banner closes after 12 s; the pointer on it keeps it, leaving starts a full 12 s', async () => {
  const page = await openWithClock();
  await page.clock.pauseAt(new Date('2026-12-10T08:01:00'));
  await page.evaluate(() => showPushNotice('一', '', ''));
  await page.clock.runFor(11990);
  assert.equal(await page.locator('#pushNoticeBar').count(), 1);
  await page.hover('#pushNoticeBar');
  await page.clock.runFor(60000);
  assert.equal(await page.locator('#pushNoticeBar').count(), 1, 'kept while the pointer is on it');
  await page.mouse.move(400, 500);
  await page.clock.runFor(11990);
  assert.equal(await page.locator('#pushNoticeBar.show').count(), 1);
  // A new notice replaces it at once with its own 12 s.
  await page.evaluate(() => showPushNotice('二', '', ''));
  await page.clock.runFor(11990);
  assert.equal(await page.textContent('.push-notice-text'), '二');
  await page.clock.runFor(10);
  assert.equal(await page.locator('#pushNoticeBar.show').count(), 0);
  await page.clock.runFor(400);
  assert.equal(await page.locator('#pushNoticeBar').count(), 0);
});

test('the notice centre: the dot clears before the list arrives; items, links, empty and failed lists', async () => {
  let answer;
  h.backend.on('GET', '/api/push/list', () => ({ manual(res, headers) { answer = () => { res.writeHead(200, headers); res.end(JSON.stringify({ code: 0, msg: '', data: [
    { content: '有链接', time: 't1', url: 'https://example.com/n' },
    { content: '无链接', time: 't2', url: 'file:///etc/passwd' },
  ] })); }; } }));
  const page = await openWithClock();
  await page.evaluate(() => { localStorage.setItem('ostra_push_latest_id', '5'); updateNoticeDot(); });
  assert.equal(await page.isVisible('#notice-dot'), true);
  await page.evaluate(() => { openNoticeCenter(); });
  await page.waitForSelector('#noticeCenterMask');
  assert.equal(await page.textContent('#noticeList'), '正在加载...');
  assert.equal(await page.isVisible('#notice-dot'), false, 'read before the list has loaded');
  assert.equal(await store(page, 'ostra_push_read_id'), '5');
  await waitFor('the notice list request', () => answer);
  answer();
  await page.waitForSelector('.notice-item');
  assert.deepEqual(await page.$$eval('.notice-item', (els) => els.map((e) => [e.className, e.innerText.replace(/\s+/g, ' ').trim()])), [
    ['notice-item clickable', '有链接 t1 点击打开 →'],
    ['notice-item', '无链接 t2'],
  ]);
  await page.click('.notice-item.clickable');
  assert.equal(await page.locator('#noticeCenterMask').count(), 1, 'the centre stays open');
  await page.keyboard.press('Escape');
  await page.clock.runFor(300);
  assert.equal(await page.locator('#noticeCenterMask').count(), 0);

  for (const [reply, text] of [[ok([]), '暂无公告'], [{ status: 500, json: { code: 500, msg: 'x', data: null } }, '暂无公告']]) {
    h.backend.on('GET', '/api/push/list', () => reply);
    await page.evaluate(() => { openNoticeCenter(); });
    await page.waitForFunction((t) => document.querySelector('#noticeList .notice-empty')?.textContent === t, text);
    await page.click('#noticeCenterMask', { position: { x: 100, y: 300 } });
    await page.clock.runFor(300);
    assert.equal(await page.locator('#noticeCenterMask').count(), 0, 'a click beside the card closes it');
  }
});

test('after a login the first heartbeat goes at once and the first poll 30 s later; none after logout', async () => {
  const page = await h.newPage();
  await page.clock.install({ time: new Date('2026-12-10T08:00:00') });
  await page.goto(h.pageUrl + '#/login');
  await page.clock.pauseAt(new Date('2026-12-10T08:00:10'));
  await typeLogin(page, 'alice', 'secret');
  await page.click('#btn-login');
  await page.waitForFunction(() => location.hash === '#/tools');
  assert.equal(await calls('POST', '/api/client/heartbeat', 1), 1, 'at once');
  await page.clock.runFor(29990);
  assert.equal(h.backend.calls('GET', '/api/push/latest').length, 0);
  await page.clock.runFor(10);
  assert.equal(await calls('GET', '/api/push/latest', 1), 1);
  for (let i = 2; i <= 10; i++) {
    await page.clock.runFor(30000);
    assert.equal(await calls('GET', '/api/push/latest', i), i);
  }
  assert.equal(await calls('POST', '/api/client/heartbeat', 2), 2, 'every five minutes');
  // Rendering again does not double the timers.
  await page.evaluate(() => render());
  await page.clock.runFor(30000);
  assert.equal(await calls('GET', '/api/push/latest', 12), 11);

  await page.click('#btn-logout');
  await page.waitForFunction(() => location.hash === '#/login');
  const beats = h.backend.calls('POST', '/api/client/heartbeat').length;
  const polls = h.backend.calls('GET', '/api/push/latest').length;
  await page.clock.runFor(10 * 60 * 1000);
  await sleep(100);
  assert.equal(h.backend.calls('POST', '/api/client/heartbeat').length, beats);
  assert.equal(h.backend.calls('GET', '/api/push/latest').length, polls);
});
