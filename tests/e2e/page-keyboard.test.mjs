// Keyboard and focus: signing in and moving through the sidebar without a mouse, and
// dialogs that keep the focus, close on Escape and give the focus back.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, waitScreen } from './lib/harness.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); });

// Presses Tab until the focus is on an element matching selector; returns the accessible
// texts passed on the way.
async function tabTo(page, selector, limit = 30) {
  const passed = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    const [hit, text] = await page.evaluate((sel) => {
      const el = document.activeElement;
      return [el.matches(sel), el.getAttribute('aria-label') || el.textContent.trim() || el.id];
    }, selector);
    passed.push(text);
    if (hit) return passed;
  }
  throw new Error(`Tab never reached ${selector}; passed ${passed.join(' | ')}`);
}

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el.id || el.className || el.tagName;
});

test('the confirm dialog keeps Tab inside, answers cancel on Escape and gives the focus back', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, { username: 'alice', is_admin: false }, '#/tools');
  await waitScreen(page, 'app');
  await page.focus('#btn-logout');
  await page.evaluate(() => { window.__ans = null; showConfirm({ title: '删除工具', text: '确定?', midText: '稍后' }).then((a) => { window.__ans = a; }); });
  assert.equal(await focused(page), 'btn-red cf-ok cf-big');
  const box = await page.evaluate(() => {
    const b = document.querySelector('.cf-modal-box');
    return [b.getAttribute('role'), b.getAttribute('aria-modal'), document.getElementById(b.getAttribute('aria-labelledby')).textContent];
  });
  assert.deepEqual(box, ['dialog', 'true', '删除工具']);

  // Tab wraps from the last button to the first, Shift+Tab back.
  const order = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.textContent));
  }
  assert.deepEqual(order, ['取消', '稍后', '确定', '取消']);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '确定');

  // Focus moved behind the dialog comes back into it.
  await page.evaluate(() => document.getElementById('btn-theme').focus());
  assert.equal(await page.evaluate(() => document.activeElement.closest('.cf-modal') !== null), true);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__ans !== null);
  assert.equal(await page.evaluate(() => window.__ans), 'cancel');
  assert.equal(await page.locator('.cf-modal').count(), 0);
  assert.equal(await focused(page), 'btn-logout');

  // Two dialogs: Escape closes the top one only, and each gives the focus back in turn.
  await page.evaluate(() => {
    window.__a = []; const rec = (n) => (a) => window.__a.push(n + ':' + a);
    showConfirm({ title: '一' }).then(rec('first'));
    showConfirm({ title: '二' }).then(rec('second'));
  });
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => window.__a), ['second:cancel']);
  assert.equal(await page.evaluate(() => document.activeElement.closest('.cf-modal').querySelector('.cf-title').textContent), '一');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__a.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__a), ['second:cancel', 'first:ok']);
  assert.equal(await focused(page), 'btn-logout');
  assert.deepEqual(page.jsErrors, []);
});

test('keyboard only: sign in from the first field, then move through the sidebar and open a card', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  // Nothing remembered from an earlier test: the form starts empty.
  await page.evaluate(() => fetch('/app/cred/save', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Ostrakit-Key': window.ostrakitKey },
    body: JSON.stringify({ username: '', password: '', remember: false }) }));
  await page.reload();
  await page.waitForFunction(() => document.activeElement.id === 'login-username');
  await page.keyboard.type('alice');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'login-password');
  await page.keyboard.type('wrong');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('login-msg').textContent !== '');
  // A failed login leaves the password selected: typing replaces it.
  await page.keyboard.type('secret');
  assert.equal(await page.inputValue('#login-password'), 'secret');
  await page.keyboard.press('Enter');
  await page.waitForURL(/#\/tools$/);
  await waitScreen(page, 'app');

  // Sidebar entries are in the Tab order in their visual order; Enter and Space open them.
  const passed = await tabTo(page, '[data-nav="points"]');
  const nav = passed.slice(passed.indexOf('▣工具大厅'));
  assert.deepEqual(nav, ['▣工具大厅', '✧AI问答', '❖外观合集', '▤更新日志', '⇩版本下载', '✦积分获取']);
  await page.keyboard.press('Enter');
  await page.waitForURL(/#\/points$/);
  await page.keyboard.press('Tab');
  await page.keyboard.press(' ');
  await page.waitForURL(/#\/redeem$/);
  // The fragment changes first; the render that marks the entry follows on the change event.
  await page.waitForSelector('.side-nav [data-nav="redeem"][aria-current="page"]');
  const current = () => page.$$eval('.side-nav [aria-current]', (els) => els.map((e) => [e.dataset.nav, e.getAttribute('aria-current')]));
  assert.deepEqual(await current(), [['redeem', 'page']]);

  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.nav), 'down');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.down-card');
  assert.deepEqual(await current(), [['down', 'page']]);
  await page.route('**/app/openurl', (route) =>
    route.fulfill({ contentType: 'application/json; charset=utf-8', body: '{"msg":"已打开","ok":true}\n' }));
  await tabTo(page, '.down-card');
  const asked = page.waitForRequest((r) => r.url().endsWith('/app/openurl'));
  await page.keyboard.press(' ');
  assert.match(JSON.parse((await asked).postData()).url, /tid=471/);

  // The next start fills the remembered login and puts the focus on the login button,
  // so Enter alone signs in.
  const next = await h.newPage();
  await next.goto(h.pageUrl);
  await next.waitForFunction(() => document.getElementById('login-password').value !== '' && document.activeElement.id === 'btn-login');
  await next.keyboard.press('Enter');
  await next.waitForURL(/#\/tools$/);
  assert.deepEqual([...page.jsErrors, ...next.jsErrors], []);
});
