// The account services against the real development backend, in Chromium: a check-in,
// a recharge paid on the simulated payment page and detected by polling, a redemption,
// a vote, a notice pushed with the operator command; and screenshots of the points,
// referral (with its poster) and feedback views in both themes under tests/artifacts/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, defineShellKey, typeLogin } from './lib/harness.mjs';
import { startUiServer } from './lib/ui-server.mjs';
import { artifactsDir } from './lib/shell.mjs';
import { startDevserver, binary as devserverBinary } from '../devserver/devserver.mjs';

let dev, ui, browser;
before(async () => {
  dev = await startDevserver();
  ui = await startUiServer({ apiBase: dev.url.backend });
  browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
  fs.mkdirSync(artifactsDir, { recursive: true });
});
after(async () => {
  await browser?.close();
  await ui?.close();
  await dev?.stop();
});

async function signedIn({ user = 'gm_demo', password = 'demo12345', noticesSeen = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 786 } });
  await defineShellKey(context, ui.key);
  const page = await context.newPage();
  page.jsErrors = [];
  page.on('pageerror', (e) => page.jsErrors.push(e));
  // The invite guide would cover the views: this machine has answered it already.
  await page.goto(ui.url + '#/login');
  await page.evaluate((seen) => {
    localStorage.setItem('ref_bind_skip', '1');
    if (seen) localStorage.setItem('ostra_push_seen', '1000000');
  }, noticesSeen);
  await typeLogin(page, user, password);
  await page.click('#btn-login');
  await page.waitForFunction(() => location.hash === '#/tools');
  return page;
}

async function view(page, hash, heading) {
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForFunction((t) => {
    const el = document.querySelector('#view-container .view-title h2');
    return el && el.textContent === t;
  }, heading);
}

const toastText = (page, text) => page.waitForFunction((t) => {
  const el = document.querySelector('.toast.show');
  return el && el.textContent === t;
}, text);

test('check-in, recharge paid on the payment page, redemption and a vote change what the views show', async () => {
  const page = await signedIn();
  await view(page, '#/points', '积分获取');
  const before = Number(await page.textContent('.pt-num'));
  await page.click('#btn-checkin');
  await toastText(page, '签到成功 +10 积分');
  await page.waitForFunction(() => document.querySelector('#btn-checkin')?.disabled === true);
  assert.equal(Number(await page.textContent('.pt-num')), before + 10);
  assert.equal(await page.textContent('#btn-checkin'), '今日已签到');
  assert.equal(await page.locator('.ck-day.done').count(), 1);

  await page.click('#btn-recharge');
  await page.fill('#rc-amount', '10.5');
  await page.click('#rc-alipay');
  await page.click('#rc-go');
  await page.waitForSelector('#rc-step-qr:not(.hidden)');
  assert.equal(await page.textContent('#rc-qr-pts'), '+105');
  assert.equal(await page.textContent('#rc-qr-amount'), '¥10.50');
  const qrUrl = await page.evaluate(() => document.querySelector('#rc-qrbox').title);
  assert.match(qrUrl, /\/pay\/RC/);
  for (let i = 0; i < 2; i++) {
    const paid = await fetch(qrUrl);
    assert.match(await paid.text(), /支付成功/);
  }
  await page.waitForFunction(() => document.querySelector('#rc-tip')?.textContent === '支付成功!积分已到账', null, { timeout: 10000 });
  await page.click('#rc-close2');
  await page.waitForFunction((n) => Number(document.querySelector('.pt-num')?.textContent) === n, before + 115);
  assert.equal(await page.locator('.data-list tbody tr').filter({ hasText: '充值' }).count(), 1, 'credited once');

  await view(page, '#/redeem', '积分兑换');
  await page.click('.redeem-go[data-key="vell_map_1"]');
  await toastText(page, '兑换成功,获得 1 次使用额度');

  await view(page, '#/feedback', '投票得奖');
  await page.click('.fb-vote.down[data-key="map_editor"]');
  await toastText(page, '已投「需改进」,我们会努力改进');
  await page.waitForSelector('.fb-vote.down.on[data-key="map_editor"]');
  assert.deepEqual(page.jsErrors, []);
  await page.context().close();
});

test('a notice pushed with the operator command reaches the banner and the notice centre', async () => {
  const page = await signedIn();
  const pushed = spawnSync(devserverBinary, ['push', '--data', dev.dataDir, '--url', 'https://example.com/n', '停服维护\n今晚 23:00'], { encoding: 'utf8' });
  assert.equal(pushed.status, 0, pushed.stderr);
  // The next poll would come 30 s later; one poll now stands for it.
  await page.evaluate(() => pollPush());
  await page.waitForSelector('#pushNoticeBar.show');
  assert.equal(await page.innerHTML('.push-notice-text'), '停服维护<br>今晚 23:00');
  assert.equal(await page.isVisible('#notice-dot'), true);
  await page.evaluate(() => openNoticeCenter());
  await page.waitForSelector('.notice-item');
  assert.equal(await page.isVisible('#notice-dot'), false);
  assert.equal(await page.locator('.notice-item').first().locator('.notice-item-link').count(), 1);
  await page.context().close();
});

test('screenshots of the points, referral (with its poster) and feedback views in both themes', async () => {
  // The pictures show the views alone: no banner of the earlier push, no login toast.
  const page = await signedIn({ noticesSeen: true });
  await page.evaluate(() => document.querySelector('.toast')?.classList.remove('show'));
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => applyTheme(t), theme);
    for (const [hash, heading, name] of [['#/points', '积分获取', 'points'], ['#/referral', '推广中心', 'referral'], ['#/feedback', '投票得奖', 'feedback']]) {
      await view(page, hash, heading);
      await page.screenshot({ path: path.join(artifactsDir, `accounts-${name}-${theme}.png`) });
    }
  }
  // The dialogs over the dark theme: the recharge QR step and the notice centre.
  await page.evaluate(() => applyTheme('dark'));
  await view(page, '#/points', '积分获取');
  await page.click('#btn-recharge');
  await page.fill('#rc-amount', '50');
  await page.click('#rc-go');
  await page.waitForSelector('#rc-qrbox img', { state: 'visible' });
  await page.screenshot({ path: path.join(artifactsDir, 'accounts-recharge-dark.png') });
  await page.keyboard.press('Escape');
  await page.evaluate(() => { openNoticeCenter(); });
  await page.waitForSelector('.notice-item');
  await page.waitForTimeout(400); // the centre's ease-in
  await page.screenshot({ path: path.join(artifactsDir, 'accounts-notices-dark.png') });
  await page.keyboard.press('Escape');

  await view(page, '#/referral', '推广中心');
  await page.click('.ref-poster');
  await toastText(page, '海报已保存,文件夹已打开,拖图发到 QQ/微信即可');
  const poster = ui.svc.posters.at(-1);
  const code = await page.textContent('.ref-code');
  assert.equal(poster.name, 'Ostrakit_邀请码_' + code);
  fs.writeFileSync(path.join(artifactsDir, 'accounts-poster.png'), poster.bytes);
  assert.deepEqual(page.jsErrors, []);
  await page.context().close();
});
