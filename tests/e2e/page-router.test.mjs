// Routing and gating, the administrator flag, stale renders, and the shared helpers.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, screen, waitScreen, viewHeading } from './lib/harness.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); });

const ALICE = { username: 'alice', is_admin: false };
const ROOT = { username: 'root', is_admin: true };

async function go(page, hash) {
  await page.evaluate((hh) => { location.hash = hh; }, hash);
}

// Waits for the main application to show the view with this heading.
async function waitView(page, heading) {
  await page.waitForFunction((t) => {
    const el = document.querySelector('#view-container .view-title h2');
    return !document.getElementById('app-main').classList.contains('hidden') && el && el.textContent === t;
  }, heading);
}

const SIGNED_IN = [
  // [fragment typed, fragment afterwards, heading shown, active entry]
  ['#/nothing', '#/nothing', '工具大厅', 'tools'],
  ['#points', '#points', '积分获取', 'points'],
  ['#/points?x=1', '#/points?x=1', '积分获取', 'points'],
  ['#/login', '#/tools', '工具大厅', 'tools'],
  ['#/fbadmin', '#/tools', '工具大厅', 'tools'],
  ['#/kaiqu', '#/kaiqu', '开区助手', null],
  ['#/down', '#/down', '版本下载', 'down'],
];

test('gating for a signed-in user who is not an administrator', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, ALICE, '#/redeem');
  await waitView(page, '积分兑换');
  for (const [typed, after, heading, nav] of SIGNED_IN) {
    await go(page, '#/redeem');
    await waitView(page, '积分兑换');
    await go(page, typed);
    await page.waitForFunction((a) => location.hash === a, after);
    await waitView(page, heading);
    const active = await page.$$eval('.side-nav a.active', (els) => els.map((e) => e.getAttribute('data-nav')));
    assert.deepEqual(active, nav ? [nav] : [], typed);
    assert.equal(await page.isVisible('#nav-fbadmin'), false, typed);
  }
  assert.deepEqual(page.jsErrors, []);
});

test('gating without a token: unknown fragments show the login page, session routes go to #/login', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl + '#/nothing');
  await waitScreen(page, 'login');
  assert.equal(new URL(page.url()).hash, '#/nothing');
  for (const hash of ['#/tools', '#/points', '#/fbadmin', '#/ai']) {
    await go(page, '#/nothing');
    await go(page, hash);
    await page.waitForFunction(() => location.hash === '#/login');
    await waitScreen(page, 'login');
  }
});

test('an administrator resumed from storage sees the admin entry and view on the first render', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, ROOT, '#/fbadmin');
  await waitView(page, '留言管理');
  assert.equal(await page.isVisible('#nav-fbadmin'), true);
  assert.equal(await page.getAttribute('#nav-fbadmin', 'class'), 'active');
  assert.equal(h.backend.calls('GET', '/api/me').length, 0, 'the record has is_admin: nothing to ask');
});

test('a stored record without is_admin asks /api/me once per render until the member is there', async () => {
  // /api/me failing: every render asks again, nothing changes.
  h.backend.on('GET', '/api/me', () => ({ status: 500, json: { code: 500, msg: '内部错误', data: null } }));
  const page = await h.newPage();
  await h.openWithSession(page, { username: 'root' }, '#/tools');
  await waitView(page, '工具大厅');
  const first = h.backend.calls('GET', '/api/me').length;
  assert.ok(first >= 1);
  await go(page, '#/points');
  await waitView(page, '积分获取');
  await page.waitForTimeout(100);
  assert.equal(h.backend.calls('GET', '/api/me').length, first + 1);
  assert.equal(await page.isVisible('#nav-fbadmin'), false);

  // /api/me answering: the flag is merged, stored, the entry shows, and asking stops.
  h.backend.reset();
  await page.reload();
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('ostra_user')).is_admin === true);
  assert.equal(h.backend.calls('GET', '/api/me').length, 1);
  await page.waitForSelector('#nav-fbadmin:not(.hidden)');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('ostra_user')));
  assert.equal(stored.username, 'root');
  assert.equal(stored.invite_prompt_off, 1);
  await go(page, '#/fbadmin');
  await waitView(page, '留言管理');
  await go(page, '#/tools');
  await waitView(page, '工具大厅');
  await page.waitForTimeout(100);
  assert.equal(h.backend.calls('GET', '/api/me').length, 1);
});

test('a slow earlier render never overwrites the view of a later one', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, ALICE, '#/tools');
  await waitView(page, '工具大厅');
  // A points view that waits for data the test releases.
  await page.evaluate(() => {
    window.__pending = [];
    ROUTES.points.view = (box, live) => new Promise((resolve) => {
      window.__pending.push(() => {
        if (live()) box.innerHTML = '<div class="view-title"><h2>积分数据</h2></div>';
        resolve();
      });
    });
  });
  await go(page, '#/points');
  await page.waitForFunction(() => window.__pending.length === 1);
  await go(page, '#/tools');
  await waitView(page, '工具大厅');
  await page.evaluate(() => window.__pending[0]());
  await page.waitForTimeout(50);
  assert.equal(await viewHeading(page), '工具大厅');

  // Same route twice: only the later render writes.
  await go(page, '#/points');
  await page.waitForFunction(() => window.__pending.length === 2);
  await go(page, '#/points?again=1');
  await page.waitForFunction(() => window.__pending.length === 3);
  await page.evaluate(() => { document.querySelector('#view-container').innerHTML = ''; window.__pending[1](); });
  assert.equal(await page.$('#view-container .view-title'), null);
  await page.evaluate(() => window.__pending[2]());
  assert.equal(await viewHeading(page), '积分数据');
});

test('embedded-site routes set embed-full, other routes clear it', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, ALICE, '#/ai');
  await page.waitForSelector('#view-container > iframe');
  assert.match(await page.getAttribute('#view-container', 'class'), /\bembed-full\b/);
  await go(page, '#/referral');
  await waitView(page, '推广中心');
  assert.doesNotMatch(await page.getAttribute('#view-container', 'class'), /embed-full|tools-hall/);
});

test('user chip, theme and sidebar clicks', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, { username: 'émile', is_admin: false }, '#/tools');
  await waitView(page, '工具大厅');
  // The tool hall refreshes the balance in the background.
  await page.waitForFunction(() => $('#user-points-balance').textContent === '120 积分');
  assert.deepEqual(await page.evaluate(() => [$('#user-avatar').textContent, $('#user-name').textContent, $('#user-points-balance').textContent]),
    ['É', 'émile', '120 积分']);
  assert.deepEqual(await page.evaluate(() => { state.user = {}; state.pointsCache = { balance: 35 }; refreshUserChip();
    return [$('#user-avatar').textContent, $('#user-name').textContent, $('#user-points-balance').textContent]; }),
  ['G', '-', '35 积分']);

  await page.click('.side-nav a[data-nav="redeem"]');
  await waitView(page, '积分兑换');
  assert.equal(new URL(page.url()).hash, '#/redeem');

  const theme = () => page.evaluate(() => [document.documentElement.getAttribute('data-theme'), localStorage.getItem('ostra_theme')]);
  assert.deepEqual(await theme(), ['dark', 'dark']);
  await page.click('#btn-theme');
  assert.deepEqual(await theme(), ['light', 'light']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(246, 242, 233)');
  await page.evaluate(() => localStorage.setItem('ostra_theme', 'sepia'));
  await page.reload();
  assert.deepEqual(await theme(), ['dark', 'dark']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(13, 11, 16)');
});

test('narrow windows shrink the sidebar to 64 px', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, ALICE, '#/tools');
  await waitView(page, '工具大厅');
  assert.equal(await page.evaluate(() => document.querySelector('.sidebar').getBoundingClientRect().width), 210);
  await page.setViewportSize({ width: 860, height: 700 });
  assert.equal(await page.evaluate(() => document.querySelector('.sidebar').getBoundingClientRect().width), 64);
  assert.equal(await page.isVisible('.brand-name'), false);
  assert.equal(await page.isVisible('#user-name'), false);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('view-container')).padding), '18px 14px 30px');
});

test('helpers: esc, fmtTime, toast and the confirm dialog', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  assert.deepEqual(await page.evaluate(() => [esc(null), esc(undefined), esc(0), esc(`<a href="x">'&'</a>`)]),
    ['', '', '0', '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;']);

  const times = await page.evaluate(() => [fmtTime(''), fmtTime(null), fmtTime('不是时间'), fmtTime('2026-03-09 08:05:00'), fmtTime('2026-12-31T23:59:00')]);
  assert.deepEqual(times, ['-', '-', '不是时间', '3-09 08:05', '12-31 23:59']);

  // Two toasts: one element, the second text, the hide timed from the second call; a
  // failure stays 6 s, long enough to read, a success 2.6 s.
  await page.clock.install({ time: new Date('2026-12-10T08:00:00') });
  await page.clock.pauseAt(new Date('2026-12-10T08:00:10'));
  await page.evaluate(() => toast('第一条'));
  await page.clock.runFor(2000);
  await page.evaluate(() => toast('失败了', true));
  assert.equal(await page.locator('.toast').count(), 1);
  const classes = () => page.evaluate(() => [...document.querySelector('.toast').classList].sort().join(' '));
  assert.equal(await classes(), 'err show toast');
  await page.clock.runFor(5800);
  assert.equal(await classes(), 'err show toast');
  await page.clock.runFor(300);
  assert.equal(await classes(), 'err toast');
  assert.equal(await page.textContent('.toast'), '失败了');
  await page.evaluate(() => toast('好了'));
  await page.clock.runFor(2500);
  assert.equal(await classes(), 'show toast');
  await page.clock.runFor(200);
  assert.equal(await classes(), 'toast');

  // Confirm: two buttons without midText; the backdrop answers cancel; ok takes the focus.
  await page.evaluate(() => { window.__ans = showConfirm({ text: '<b>删除?</b>', hintLines: ['一', '<二>'] }); });
  assert.equal(await page.locator('.cf-modal .cf-btns button').count(), 2);
  assert.equal(await page.textContent('.cf-title'), '确认操作');
  assert.equal(await page.textContent('.cf-msg'), '<b>删除?</b>');
  assert.equal(await page.locator('.cf-hint div').count(), 2);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('cf-ok')), true);
  await page.mouse.move(40, 300); // clear of the 6 px edge layer, which lies above every dialog
  await page.mouse.down();
  assert.equal(await page.evaluate(() => window.__ans), 'cancel');
  await page.mouse.up();
  assert.equal(await page.locator('.cf-modal').count(), 0);

  await page.evaluate(() => { window.__ans = showConfirm({ title: '发现运行中的工具', html: '<i>x</i>', midText: '再开一个', okText: '关闭后启动', big: 'mid' }); });
  assert.deepEqual(await page.$$eval('.cf-btns button', (bs) => bs.map((b) => [b.textContent, b.offsetHeight])),
    [['取消', 32], ['再开一个', 44], ['关闭后启动', 32]]);
  await page.click('.cf-mid');
  assert.equal(await page.evaluate(() => window.__ans), 'mid');

  // An ok that ends something never holds the focus: it goes to the large button, or to
  // cancel when ok is the large one, with a ring even after a mouse click; Enter answers it.
  for (const [big, focused, answer] of [['mid', 'cf-mid', 'mid'], [undefined, 'cf-cancel', 'cancel']]) {
    await page.mouse.click(600, 400);
    await page.evaluate((b) => { window.__ans = showConfirm({ title: '工具正在运行', midText: '启动', okText: '关闭', big: b, okEnds: true }); }, big);
    assert.equal(await page.evaluate((c) => document.activeElement.classList.contains(c), focused), true, focused);
    assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.__ans), answer);
  }
});

// What other pages (the guide's inline handler), diagnostics and the tests call by
// name; everything else the scripts define stays inside them.
const PAGE_GLOBALS = `
  API_BASE apiBase getToken saveSession clearSession savedUser apiFetch apiLogin apiMe apiTools apiToolUse
  apiFeedbackTools apiFeedbackVote apiFeedbackMsg apiFbAdminList apiPoints apiCheckin apiRedeemItems apiRedeem
  apiReferralMy apiReferralBind apiUserPrefs apiPushLatest apiPushList apiHeartbeat apiRechargeCreate apiRechargeStatus
  ROUTES state TX_TYPE $ esc toast fmtTime showConfirm openInBrowser fallbackCopy applyTheme initTheme toggleTheme
  currentRoute navigate render refreshUserChip refreshPoints initTitlebar initTitlebarVersion
  doLogin doLogout saveCredential fillSavedCredential
  ensureHeartbeat startHeartbeat stopHeartbeat startPushPoll stopPushPoll beatOnce pollPush handlePush showPushNotice
  closePushNotice openPushLink updateNoticeDot openNoticeCenter closeNoticeCenter
  toolIcon TOOL_DL isBrowserDl toolInstalled loadToolVer saveToolVer toolVerCache
  TOOL_CATS ENV_PACKS ENGINES ADAPT ADAPT_LBL toolMatch fmtUseCount animateCount syncToolVerFromConf
  toolCardHtml envCardHtml engCardHtml __engJoin afterToolCards renderTools bindToolPage
  launchTool openToolDownload shellDownloadOne markToolVerSeen renderKaiqu showKqLightbox closeKqLightbox __kqDownload
  DOWN_ITEMS renderWebEmbed renderDown __openExt __envDownload
  refreshPointsQuiet renderPoints doCheckin stopRcPoll openRechargeModal showRcQR closeRechargeModal
  openShopSite renderRedeem doRedeem renderFeedback fbTab fbCat fbVote fbMsgOpen fbMsgClose closeFbModal copyQQGroup renderFbAdmin
  OSTRA_DL_URL renderReferral copyRefCode copyShareText copyDlLink saveRefPoster checkInviteGuide showInviteGuide
  closeInviteGuide doBindInvite`.trim().split(/\s+/);

test('the page defines on window exactly its named functions and records', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  const added = await page.evaluate(() => {
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const bare = new Set(Object.getOwnPropertyNames(frame.contentWindow));
    frame.remove();
    return Object.getOwnPropertyNames(window).filter((n) => !bare.has(n) && !['QRCode', 'ostrakitKey'].includes(n)).sort();
  });
  assert.deepEqual(added, [...PAGE_GLOBALS].sort());
});

test('document structure: head order, body order, sidebar entries', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  const doc = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    head: [...document.head.children].filter((e) => e.matches('script, link[rel=stylesheet]')).map((e) => e.tagName + (e.src || e.getAttribute('href') || '')),
    body: [...document.body.children].filter((e) => !e.matches('.toast')).map((e) => e.id || e.getAttribute('src')),
    nav: [...document.querySelectorAll('.side-nav > a')].map((a) => [
      a.querySelector('.nav-label').textContent, a.querySelector('.nav-ico').textContent,
      a.getAttribute('data-route'), a.getAttribute('data-nav'), a.id, a.hasAttribute('href'),
    ]),
    rz: [...document.querySelectorAll('#rz-edges .rz')].map((e) => e.id + '=' + e.dataset.rz),
  }));
  assert.equal(doc.lang, 'zh-CN');
  assert.equal(doc.title, 'Ostrakit');
  assert.deepEqual(doc.head, ['SCRIPT', 'SCRIPT', 'LINKcss/style.css?v=20261210']);
  assert.deepEqual(doc.body, ['titlebar', 'rz-edges', 'page-login', 'app-main',
    'js/qrcode.min.js?v=20261210', 'js/api.js?v=20261210', 'js/app.js?v=20261210']);
  assert.deepEqual(doc.nav, [
    ['工具大厅', '▣', '#/tools', 'tools', '', false],
    ['AI问答', '✧', '#/ai', 'ai', '', false],
    ['外观合集', '❖', '#/material', 'material', '', false],
    ['更新日志', '▤', '#/changelog', 'changelog', '', false],
    ['版本下载', '⇩', '#/down', 'down', '', false],
    ['积分获取', '✦', '#/points', 'points', '', false],
    ['积分兑换', '⬢', '#/redeem', 'redeem', '', false],
    ['推广中心', '≋', '#/referral', 'referral', '', false],
    ['GM交易行', '◈', null, null, 'nav-shop', false],
    ['投票得奖', '✎', '#/feedback', 'feedback', '', false],
    ['留言管理', '✦', '#/fbadmin', 'fbadmin', 'nav-fbadmin', false],
    ['官方公告', '📢', null, null, 'nav-notice', false],
  ]);
  assert.deepEqual(doc.rz, ['rz-t=12', 'rz-b=15', 'rz-l=10', 'rz-r=11', 'rz-tl=13', 'rz-tr=14', 'rz-bl=16', 'rz-br=17']);
  if (h.ui) assert.equal(await page.getAttribute('#nav-shop', 'title'), '打开 GM商城(127.0.0.1:18090)');
  assert.equal(await page.getAttribute('#nav-notice', 'title'), '官方公告(历史推送可回看)');
  assert.equal(await page.evaluate(() => typeof QRCode), 'function');
});

test('the title bar keeps 34 px above both screens inside the shell and none outside it', async () => {
  const tops = (page) => page.evaluate(() => ['page-login', 'app-main'].map((id) => getComputedStyle(document.getElementById(id)).paddingTop));
  const shell = await h.newPage();
  await shell.goto(h.pageUrl);
  await shell.waitForFunction(() => !document.getElementById('rz-edges').hidden);
  assert.deepEqual(await tops(shell), ['34px', '34px']);
  assert.equal(await shell.isVisible('#titlebar'), true);

  const plain = await h.newPage({ inShell: false });
  await plain.goto(h.pageUrl);
  await plain.waitForFunction(() => getComputedStyle(document.getElementById('titlebar')).display === 'none');
  assert.deepEqual(await tops(plain), ['0px', '0px']);
});

test('fallbackCopy calls done only when the copy command succeeds', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl);
  const cases = [
    // [what the copy command does, done called, toast shown]
    ['copies', true, null],
    ['answers false', false, '复制失败,请手动复制'],
    ['throws', false, '复制失败,请手动复制'],
  ];
  for (const [how, doneCalled, toastText] of cases) {
    const r = await page.evaluate((mode) => {
      document.querySelector('.toast')?.remove();
      toastEl = null;
      let copiedText = null;
      document.execCommand = () => {
        copiedText = document.activeElement.value;
        if (mode === 'throws') throw new Error('refused');
        return mode === 'copies';
      };
      let done = false;
      fallbackCopy('邀请码 AB12', () => { done = true; });
      const t = document.querySelector('.toast');
      return { done, copiedText, toast: t ? t.textContent : null, err: !!t && t.classList.contains('err'),
        left: document.querySelectorAll('textarea').length };
    }, how);
    assert.deepEqual(r, { done: doneCalled, copiedText: '邀请码 AB12', toast: toastText, err: toastText !== null, left: 0 }, how);
  }
});

test('calm start: theme and resumed screen are set before the page scripts run; reduced motion; the first toast slides in', async () => {
  const page = await h.newPage();
  await h.openWithSession(page, { username: 'alice', is_admin: false }, '#/tools');
  await page.evaluate(() => localStorage.setItem('ostra_theme', 'light'));
  // Hold the page's own script: what is on screen then is what the first paint shows.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/js/app.js*', async (route) => { await held; await route.continue(); });
  const asked = page.waitForRequest((r) => r.url().includes('/js/app.js'));
  const loaded = page.reload();
  await asked;
  // The first paint waits for the stylesheet, and so does this look.
  await page.waitForFunction(() => document.getElementById('view-root') !== null &&
    document.querySelector('link[rel=stylesheet]').sheet !== null);
  const before = await page.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-theme'),
    bg: getComputedStyle(document.body).backgroundColor,
    login: getComputedStyle(document.getElementById('page-login')).display,
    app: getComputedStyle(document.getElementById('app-main')).display,
    scriptsRan: typeof render === 'function',
  }));
  assert.deepEqual(before, { theme: 'light', bg: 'rgb(246, 242, 233)', login: 'none', app: 'flex', scriptsRan: false });
  release();
  await loaded;
  await waitView(page, '工具大厅');
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-boot')), false);
  await page.unroute('**/js/app.js*');

  // Signed out: the login page, whatever was stored before.
  await page.click('#btn-logout');
  await waitScreen(page, 'login');
  await page.reload();
  await waitScreen(page, 'login');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('page-login')).display), 'flex');

  // The first toast is announced and slides in like every later one, also when its
  // element is made by that first call.
  const slide = await page.evaluate(() => {
    document.querySelector('.toast').remove();
    toastEl = null;
    toast('第一条');
    const t = document.querySelector('.toast');
    return [t.getAttribute('role'), t.getAttribute('aria-live'), t.getAnimations().map((a) => a.transitionProperty).sort().join(',')];
  });
  assert.deepEqual(slide, ['status', 'polite', 'opacity,transform']);

  // Reduced motion: the decorative loops and the slides stop.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const durations = await page.evaluate(() => [
    getComputedStyle(document.querySelector('.login-head .logo-icon')).animationDuration,
    getComputedStyle(document.querySelector('.login-head'), '::before').animationDuration,
    getComputedStyle(document.querySelector('.toast')).transitionDuration,
  ]);
  assert.ok(durations.every((d) => d.split(',').every((x) => parseFloat(x) < 0.01)), durations.join(' '));
});

test('the decorative loops stop once nobody has used the window for 8 s and start again at the next input', async () => {
  const page = await h.newPage();
  await page.clock.install();
  await page.goto(h.pageUrl + '#/login');
  await waitScreen(page, 'login');
  const loops = () => page.evaluate(() => ({
    rest: document.documentElement.classList.contains('at-rest'),
    logo: getComputedStyle(document.querySelector('.login-head .logo-icon')).animationName,
    scan: getComputedStyle(document.querySelector('.login-circuit'), '::after').animationName,
  }));
  assert.deepEqual(await loops(), { rest: false, logo: 'login-logo', scan: 'login-scan' });
  await page.clock.runFor(5000);
  await page.mouse.move(200, 300); // input holds the loops off their rest
  await page.clock.runFor(5000);
  assert.equal((await loops()).rest, false);
  await page.clock.runFor(3500);
  assert.deepEqual(await loops(), { rest: true, logo: 'none', scan: 'none' });
  await page.keyboard.press('Shift');
  assert.deepEqual(await loops(), { rest: false, logo: 'login-logo', scan: 'login-scan' });
});
