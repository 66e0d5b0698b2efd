// The version-download view, the embedded sites and the two link actions.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, waitScreen } from './lib/harness.mjs';

const FORUM = 'http://127.0.0.1:18090/forum';
const ALICE = { username: 'alice', is_admin: false };

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
beforeEach(() => {
  h.backend.reset();
  if (h.ui) h.ui.svc.openurl.length = 0;
});

async function openView(hash, options) {
  const page = await h.newPage(options);
  // The embedded sites are outside pages; a tall stand-in shows whether its scroll bar is clipped.
  await page.route('http://127.0.0.1:18090/**', (route) =>
    route.fulfill({ contentType: 'text/html', body: '<body style="margin:0"><div style="height:5000px">site</div></body>' }));
  await h.openWithSession(page, ALICE, hash);
  await waitScreen(page, 'app');
  return page;
}

async function toastText(page) {
  await page.waitForFunction(() => {
    const t = document.querySelector('.toast');
    return t && t.classList.contains('show') && t.textContent !== '';
  });
  return page.evaluate(() => {
    const t = document.querySelector('.toast');
    const text = t.textContent;
    t.classList.remove('show');
    t.textContent = '';
    return { text, err: t.classList.contains('err') };
  });
}

test('the version-download view shows four cards that open forum boards in the browser', async () => {
  const page = await openView('#/down');
  await page.waitForSelector('.down-card');
  assert.equal(await page.textContent('.view-title .no'), 'No.5');
  assert.equal(await page.textContent('.view-title h2'), '版本下载');
  assert.equal(await page.textContent('.view-title .sub'), '基础/免费/商业版本与用户案例,点击卡片跳转对应版块');
  const cards = await page.$$eval('.down-grid > .down-card', (els) => els.map((e) => ({
    no: e.querySelector('.down-no').textContent,
    name: e.querySelector('.down-name').textContent,
    sub: e.querySelector('.down-sub').textContent,
    bg: getComputedStyle(e.querySelector('.down-no')).backgroundImage,
  })));
  assert.deepEqual(cards.map((c) => [c.no, c.name, c.sub]), [
    ['01', '基础版本', '点击进入版块 →'],
    ['02', '免费版本', '点击进入版块 →'],
    ['03', '商业版本', '点击进入版块 →'],
    ['04', '用户案例', '点击进入版块 →'],
  ]);
  assert.equal(cards[0].bg, 'linear-gradient(135deg, rgb(110, 200, 255), rgb(47, 107, 255))');
  assert.equal(cards[3].bg, 'linear-gradient(135deg, rgb(255, 157, 226), rgb(168, 107, 255))');
  const columns = await page.$eval('.down-grid', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 2);

  const urls = [
    FORUM + '/forum.php?mod=viewthread&tid=471&extra=page%3D1',
    FORUM + '/forum.php?mod=forumdisplay&fid=50',
    FORUM + '/forum.php?mod=forumdisplay&fid=67',
    FORUM + '/forum.php?mod=forumdisplay&fid=41',
  ];
  const names = ['基础版本', '免费版本', '商业版本', '用户案例'];
  for (let i = 0; i < 4; i++) {
    const req = page.waitForRequest((r) => r.url().endsWith('/app/openurl'));
    await page.click(`.down-card >> nth=${i}`);
    const sent = await req;
    assert.equal(sent.method(), 'POST');
    assert.equal(sent.headers()['content-type'], 'application/json');
    assert.equal(sent.headers()['x-ostrakit-key'], h.key);
    assert.deepEqual(JSON.parse(sent.postData()), { url: urls[i] });
    assert.deepEqual(await toastText(page), { text: '已打开' + names[i] + '版块页面', err: false });
  }
});

test('link actions report the shell\'s refusal and a missing shell, and never open a page window', async () => {
  const page = await openView('#/down');
  await page.waitForSelector('.down-card');
  const popups = [];
  page.context().on('page', (p) => popups.push(p.url()));
  let reply = null; // null: let the request fail
  await page.route('**/app/openurl', (route) => reply === null
    ? route.abort('connectionrefused')
    : route.fulfill({ contentType: 'application/json; charset=utf-8', body: reply }));

  const cases = [
    // [reply, card click toast, __envDownload toast]
    [null, ['打开页面失败,请稍后重试', true], ['打开下载失败,请稍后重试', true]],
    ['{"ok":false}\n', ['打开页面失败', true], ['打开下载失败', true]],
    ['{"msg":"","ok":false}\n', ['打开页面失败', true], ['打开下载失败', true]],
    ['{"msg":"打开浏览器失败: exec: not found","ok":false}\n',
      ['打开浏览器失败: exec: not found', true], ['打开浏览器失败: exec: not found', true]],
    ['not json', ['打开页面失败,请稍后重试', true], ['打开下载失败,请稍后重试', true]],
    ['{"msg":"已打开","ok":true}\n', ['已打开基础版本版块页面', false], ['已打开浏览器开始下载,完成后请运行安装包', false]],
  ];
  for (const [r, card, env] of cases) {
    reply = r;
    await page.click('.down-card >> nth=0');
    assert.deepEqual(await toastText(page), { text: card[0], err: card[1] }, String(r));
    await page.evaluate(() => __envDownload(encodeURIComponent('http://127.0.0.1:18088/ostra2/VC运行库.rar')));
    assert.deepEqual(await toastText(page), { text: env[0], err: env[1] }, String(r));
  }
  reply = '{"msg":"已打开","ok":true}\n';
  await page.evaluate(() => __openExt(encodeURIComponent('http://127.0.0.1:18090/x')));
  assert.deepEqual(await toastText(page), { text: '已打开页面', err: false });
  assert.deepEqual(popups, []);
});

test('outside the shell a link action reads the refusal as no shell and opens nothing', async () => {
  const page = await openView('#/down', { inShell: false });
  await page.waitForSelector('.down-card');
  const popups = [];
  page.context().on('page', (p) => popups.push(p.url()));
  await page.click('.down-card >> nth=1');
  assert.deepEqual(await toastText(page), { text: '打开页面失败,请稍后重试', err: true });
  await page.evaluate(() => __envDownload(encodeURIComponent('http://127.0.0.1:18088/ostra2/VC运行库.rar')));
  assert.deepEqual(await toastText(page), { text: '打开下载失败,请稍后重试', err: true });
  await page.waitForTimeout(200);
  assert.deepEqual(popups, []);
});

test('the environment download sends the decoded address', async () => {
  const page = await openView('#/down');
  await page.waitForSelector('.down-card');
  const req = page.waitForRequest((r) => r.url().endsWith('/app/openurl'));
  await page.evaluate(() => __envDownload(encodeURIComponent('http://127.0.0.1:18088/ostra2/VC运行库.rar')));
  assert.deepEqual(JSON.parse((await req).postData()), { url: 'http://127.0.0.1:18088/ostra2/VC运行库.rar' });
  assert.deepEqual(await toastText(page), { text: '已打开浏览器开始下载,完成后请运行安装包', err: false });
});

test('embedded sites fill the view with a frame 17 px wider than it; other routes lose embed-full', async () => {
  const page = await openView('#/ai');
  const sites = [
    ['#/ai', 'http://127.0.0.1:18090/ai/', 'AI问答'],
    ['#/material', 'http://127.0.0.1:18090/forum2/material/', '外观合集'],
    ['#/changelog', 'http://127.0.0.1:18090/engine/log/index.html', '更新日志'],
  ];
  for (const [hash, src, name] of sites) {
    await page.evaluate((x) => navigate(x), hash);
    await page.waitForFunction((s) => {
      const f = document.querySelector('#view-container > iframe');
      return f && f.getAttribute('src') === s;
    }, src);
    const m = await page.evaluate(() => {
      const box = document.getElementById('view-container');
      const f = box.querySelector('iframe');
      const b = box.getBoundingClientRect();
      const r = f.getBoundingClientRect();
      const cs = getComputedStyle(box);
      return {
        children: box.children.length,
        cls: box.classList.contains('embed-full'),
        padding: cs.paddingTop + ' ' + cs.paddingLeft,
        overflow: cs.overflowX + ' ' + cs.overflowY,
        extra: r.width - b.width,
        height: r.height - b.height,
        border: getComputedStyle(f).borderTopWidth,
        display: getComputedStyle(f).display,
        title: f.title,
        // What shows inside the container: the frame's visible width ends at the container's edge.
        visibleRight: Math.min(r.right, b.right) - b.right,
      };
    });
    assert.deepEqual(m, { children: 1, cls: true, padding: '0px 0px', overflow: 'hidden hidden', extra: 17, height: 0, border: '0px', display: 'block', title: name, visibleRight: 0 }, hash);
  }
  await page.evaluate(() => navigate('#/down'));
  await page.waitForSelector('.down-card');
  assert.equal(await page.evaluate(() => document.getElementById('view-container').classList.contains('embed-full')), false);
  assert.notEqual(await page.$eval('#view-container', (e) => getComputedStyle(e).paddingTop), '0px');
});
