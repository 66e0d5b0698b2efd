// What a user sees at the edges: dialog labels that never wrap at a small window in
// either theme, a close on every recharge step, long notices capped in the banner, the
// unread notice label readable on the day theme's cream, where the focus goes
// after signing out and at the end of the page's Tab order, and the last session's
// points on the first frame.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, waitScreen } from './lib/harness.mjs';
import { waitFor } from './lib/shell.mjs';

const ALICE = { username: 'alice', is_admin: false };
const ok = (data) => ({ status: 200, json: { code: 0, msg: 'ok', data } });

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
beforeEach(() => { h.backend.reset(); });
afterEach(() => h.closePages());

async function signedIn(hash = '#/tools') {
  const page = await h.newPage();
  await page.setViewportSize({ width: 800, height: 560 });
  await h.openWithSession(page, ALICE, hash);
  await waitScreen(page, 'app');
  return page;
}

// Labels of the buttons in `selector` with a piece of text that takes more than one line.
const wrapped = (page, selector) => page.$$eval(selector, (bs) => bs.filter((b) => b.offsetParent !== null).filter((b) => {
  const walk = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const r = document.createRange();
    r.selectNodeContents(n);
    if (r.getClientRects().length > 1) return true;
  }
  return false;
}).map((b) => b.textContent));

test('dialog buttons keep their labels on one line at a small window, in both themes', async () => {
  h.backend.on('POST', '/api/points/recharge/create', () => ok({ order_no: 'RC9', qr_url: 'http://127.0.0.1:1/pay/RC9', amount_fen: 1000, points: 100, channel: 'wechat' }));
  h.backend.on('GET', '/api/points/recharge/status', () => ok({ paid: false }));
  const page = await signedIn();
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => applyTheme(t), theme);
    await page.evaluate(() => openRechargeModal());
    assert.deepEqual(await wrapped(page, '#rc-modal button'), [], `recharge form, ${theme}`);
    await page.fill('#rc-amount', '10');
    await page.click('#rc-go');
    await page.waitForSelector('#rc-step-qr:not(.hidden)');
    assert.deepEqual(await wrapped(page, '#rc-modal button'), [], `recharge QR step, ${theme}`);
    // The QR step closes by its own visible button, and the polling ends with it.
    assert.equal(await page.isVisible('#rc-modal .rc-x'), true);
    await page.click('#rc-modal .rc-x');
    assert.equal(await page.locator('#rc-modal').count(), 0);
    const polls = h.backend.calls('GET', '/api/points/recharge/status').length;
    await page.waitForTimeout(3200);
    assert.equal(h.backend.calls('GET', '/api/points/recharge/status').length, polls, 'no polling after the close');

    await page.evaluate(() => fbMsgOpen('map_editor', '地图编辑器'));
    assert.deepEqual(await wrapped(page, '#fb-modal button'), [], `suggestion dialog, ${theme}`);
    await page.evaluate(() => fbMsgClose());
    await page.evaluate(() => { window.__a = showConfirm({ title: '工具正在运行', midText: '启动', okText: '关闭并更新', cancelText: '暂不更新', big: 'mid' }); });
    assert.deepEqual(await wrapped(page, '.cf-modal button'), [], `confirm, ${theme}`);
    await page.keyboard.press('Escape');
  }
});

test('a long notice is capped in the banner, the rest on a click; the unread label stays readable by day', async () => {
  const page = await signedIn();
  const long = '公告'.repeat(150);
  await page.evaluate((t) => showPushNotice(t, '2026-12-10 08:00', ''), long);
  await page.waitForSelector('#pushNoticeBar.show');
  assert.equal(await page.textContent('.push-notice-text'), long.slice(0, 60) + '…展开全文');
  const bar = await page.$eval('#pushNoticeBar', (b) => b.getBoundingClientRect().height);
  assert.ok(bar < 200, `the banner stays small (${bar} px)`);
  await page.click('.push-notice-more');
  assert.equal(await page.textContent('.push-notice-text'), long);
  assert.equal(await page.isVisible('#pushNoticeBar'), true, 'the click opens the rest, it does not close the banner');
  const short = '维护通知';
  await page.evaluate((t) => showPushNotice(t, '', ''), short);
  assert.equal(await page.textContent('.push-notice-text'), short);

  // Every step of the unread label's blink differs from the day theme's cream (the
  // sidebar shows its labels at the usual size of the window).
  await page.setViewportSize({ width: 1280, height: 786 });
  await page.evaluate(() => { applyTheme('light'); localStorage.setItem('ostra_push_latest_id', '5'); updateNoticeDot(); });
  const contrast = await page.evaluate(() => {
    const label = document.querySelector('#nav-notice .nav-label');
    const anim = label.getAnimations()[0];
    const lum = (c) => {
      const [r, g, b] = c.match(/\d+/g).map(Number).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    let bg = document.querySelector('#nav-notice');
    while (bg && /rgba\(0, 0, 0, 0\)|transparent/.test(getComputedStyle(bg).backgroundColor)) bg = bg.parentElement;
    const back = lum(getComputedStyle(bg || document.body).backgroundColor);
    const out = [];
    for (const at of [0, 400, 800]) {
      anim.pause();
      anim.currentTime = at;
      const fore = lum(getComputedStyle(label).color);
      out.push((Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05));
    }
    return out;
  });
  assert.ok(contrast.every((c) => c >= 3), `contrast at each step: ${contrast.map((c) => c.toFixed(2)).join(', ')}`);
});

test('signing out puts a visible focus on the first empty login field; Tab never stops on the document', async () => {
  const page = await signedIn();
  await page.click('#btn-logout');
  await waitScreen(page, 'login');
  const at = () => page.evaluate(() => {
    const el = document.activeElement;
    return [el.id || el.tagName, getComputedStyle(el).outlineStyle !== 'none' || getComputedStyle(el).borderColor];
  });
  // The first empty field; the login button when both are filled (a shell that
  // remembers an earlier sign-in fills them).
  const [first] = await at();
  const expected = await page.evaluate(() => (!document.querySelector('#login-username').value.trim() ? 'login-username'
    : !document.querySelector('#login-password').value ? 'login-password' : 'btn-login'));
  assert.equal(first, expected);
  // The whole Tab order once round: every stop is a control, and it comes back.
  const stops = [];
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab');
    stops.push((await at())[0]);
  }
  assert.ok(!stops.includes('BODY') && !stops.includes('HTML'), stops.join(' '));
  assert.equal(stops.includes('login-username'), true, stops.join(' '));
  // Shift+Tab from the first control goes to the last, not to the document.
  await page.focus('#login-username');
  await page.keyboard.press('Shift+Tab');
  assert.notEqual((await at())[0], 'BODY');

  // With both fields filled the login button takes the focus, ringed even after a click.
  await page.fill('#login-username', 'alice');
  await page.fill('#login-password', 'secret');
  await page.mouse.click(5, 500);
  await page.evaluate(() => { location.hash = '#/points'; });
  await page.waitForFunction(() => document.activeElement.id === 'btn-login');
  assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid');
});

test('the first frame shows the points of the last session, marked, until the points call replaces them', async () => {
  const page = await signedIn();
  await page.waitForFunction(() => document.querySelector('#user-points-balance').textContent === '120 积分');
  // The next start: the points call is held back; what the chip reads when the page
  // announces its first frame is what the window shows first.
  let answer;
  h.backend.on('GET', '/api/points', () => ({ manual: (res, headers) => { answer = () => {
    res.writeHead(200, headers);
    res.end(JSON.stringify({ code: 0, msg: 'ok', data: { balance: 480, total_earned: 500, total_spent: 20 } }));
  }; } }));
  await page.addInitScript(() => addEventListener('ostrakit-first-frame', () => {
    const chip = document.querySelector('#user-points-balance');
    window.__firstChip = [chip.textContent, chip.classList.contains('stale')];
  }));
  await page.reload();
  await page.waitForFunction(() => window.__firstChip);
  assert.deepEqual(await page.evaluate(() => window.__firstChip), ['120 积分', true]);
  await waitFor('the points call', () => answer);
  answer();
  await page.waitForFunction(() => document.querySelector('#user-points-balance').textContent === '480 积分');
  assert.equal(await page.$eval('#user-points-balance', (el) => el.classList.contains('stale')), false);
  // Signing out forgets the figure: the next user starts from nothing of it.
  await page.click('#btn-logout');
  await waitScreen(page, 'login');
  assert.equal(await page.evaluate(() => localStorage.getItem('ostra_points_last')), null);
});
