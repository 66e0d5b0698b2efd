// The server-opening guide: the fragment, its pictures, the screenshot viewer, the
// download button, the load failure and the narrow layout.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, waitScreen } from './lib/harness.mjs';

const ALICE = { username: 'alice', is_admin: false };

const PICTURES = {
  '1.png': [608, 537], '1.01.png': [608, 677], '1.02.png': [608, 677], '1.021.png': [318, 128],
  '1.03.png': [608, 677], '1.031.png': [568, 165], '1.032.png': [568, 165], '1.05.png': [841, 462],
  '1.033.png': [556, 200], '1.034.png': [556, 200], '2.01.png': [526, 535], '2.02.png': [526, 535],
  '3.01.png': [656, 426], '3.02.png': [656, 426], '3.03.png': [656, 426], '5.01.png': [791, 511],
};

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
beforeEach(() => h.backend.reset());
afterEach(() => h.closePages());

async function openGuide(page) {
  await h.openWithSession(page, ALICE, '#/kaiqu');
  await waitScreen(page, 'app');
  await page.waitForSelector('#view-container .kq-wrap, #view-container .empty');
}

test('the served page tree holds all 24 files', async () => {
  const page = await h.newPage();
  await page.goto(h.pageUrl + '#/login');
  const paths = ['index.html', 'css/style.css', 'js/api.js', 'js/app.js', 'js/qrcode.min.js', 'assets/logo.png',
    'icon-mat-stitch.ico', 'kaiqu.html', ...Object.keys(PICTURES).map((p) => 'kaiqu-img/' + p)];
  assert.equal(paths.length, 24);
  const statuses = await page.evaluate((ps) => Promise.all(ps.map((p) => fetch(p).then((r) => r.status))), paths);
  assert.deepEqual(statuses, paths.map(() => 200));
});

test('the guide shows its strip and seven lesson cards with every picture at its own size', async () => {
  const page = await h.newPage();
  await openGuide(page);
  const s = await page.evaluate(() => {
    const w = document.querySelector('.kq-wrap');
    return {
      back: [w.querySelector('.kq-back').textContent, w.querySelector('.kq-back').getAttribute('href')],
      title: [w.querySelector('.view-title h2').textContent, w.querySelector('.view-title .sub').textContent],
      strip: [w.querySelector('.dl-title').textContent, w.querySelector('.dl-sub').textContent, w.querySelector('.dl-strip button').textContent],
      scripts: document.querySelectorAll('#view-container script').length,
      cards: [...w.querySelectorAll('.lesson-card')].map((c) => [
        [...c.querySelectorAll('.lesson-media .image-caption')].map((e) => e.textContent),
        [...c.querySelectorAll('.block-title')].map((e) => e.textContent),
      ]),
      squares: [...w.querySelectorAll('.lesson-card')][0].querySelectorAll('.block-index').length,
      firstSquares: [...[...w.querySelectorAll('.lesson-card')][0].querySelectorAll('.block-index')].map((e) => e.textContent),
      iconsHidden: [...w.querySelectorAll('i.fas')].every((i) => getComputedStyle(i).display === 'none'),
      pills: [...new Set([...w.querySelectorAll('.status-pill')].map((p) => p.className + ':' + p.textContent))].length > 5,
    };
  });
  assert.deepEqual(s.back, ['← 返回工具大厅', '#/tools']);
  assert.deepEqual(s.title, ['开区助手', '开区合区助手图文教程']);
  assert.deepEqual(s.strip, ['开区合区助手下载', '点击下载将自动获取最新版本地址并开始下载', '点击下载']);
  assert.equal(s.scripts, 0);
  assert.deepEqual(s.cards, [
    [['助手网关主页功能示意'], ['主页参数与状态', '一键引擎管理']],
    [['助手网关·基础配置 - 游戏配置管理'], ['游戏配置参数']],
    [['助手网关·基础配置 - 第2步（开区合区排程）'], ['每日排程', '战区模式', '合区节奏', '端口与数据保留', '排程预览']],
    [['助手网关·基础配置 - 第3步（列表配置与发布）'], ['真实列表配置', 'FTP设置', '列表模版编辑', '列表预览', '合区分页显示', '最后步骤']],
    [['临时任务 - 临时架区', '临时任务 - 临时合区'], ['临时架区', '临时合区']],
    [['任务列表 - 计划任务', '任务列表 - 临时任务', '任务列表 - 历史任务'], ['计划任务', '临时任务', '历史任务', '通用操作']],
    [['助手网关 - 端口检测'], ['显示选项', '检测端口段', '检测结果']],
  ]);
  assert.deepEqual(s.firstSquares, ['①', '②']);
  assert.ok(s.iconsHidden);
  assert.ok(s.pills);

  await page.waitForFunction(() => [...document.querySelectorAll('.kq-wrap img')].every((i) => i.complete));
  const imgs = await page.$$eval('.kq-wrap img', (els) => els.map((i) => [i.getAttribute('src'), i.naturalWidth, i.naturalHeight,
    Number(i.getAttribute('width')), Number(i.getAttribute('height')), i.alt]));
  assert.deepEqual(imgs.map((i) => i[0].replace('kaiqu-img/', '')).sort(), Object.keys(PICTURES).sort());
  for (const [src, nw, nh, w, hgt, alt] of imgs) {
    const want = PICTURES[src.replace('kaiqu-img/', '')];
    assert.deepEqual([nw, nh, w, hgt], [...want, ...want], src);
    assert.ok(alt.length > 0, src);
  }
});

test('media screenshots open the viewer at their own size; inline ones do not; any click closes it', async () => {
  const page = await h.newPage();
  await openGuide(page);
  await page.click('.lesson-card >> nth=5 >> .lesson-media img >> nth=1');
  await page.waitForSelector('#kq-lightbox');
  const lb = await page.evaluate(() => {
    const el = document.getElementById('kq-lightbox');
    const img = el.querySelector('img');
    return {
      count: document.querySelectorAll('.kq-lightbox').length, parent: el.parentElement === document.body, src: img.getAttribute('src'),
      alt: img.alt, tip: el.querySelector('.kq-lb-tip').textContent, z: getComputedStyle(el).zIndex, width: img.clientWidth,
    };
  });
  assert.deepEqual(lb, { count: 1, parent: true, src: 'kaiqu-img/3.02.png', alt: '', tip: '原始尺寸 · 点击任意处关闭', z: '900', width: 656 });
  await page.click('#kq-lightbox img');
  assert.equal(await page.$('#kq-lightbox'), null, 'the enlarged image closes it');

  await page.click('.lesson-card >> nth=0 >> .lesson-media img');
  await page.waitForSelector('#kq-lightbox');
  await page.mouse.click(20, 200);
  assert.equal(await page.$('#kq-lightbox'), null, 'the backdrop closes it');
  await page.click('.lesson-card >> nth=0 >> .lesson-media img');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#kq-lightbox'), null, 'Escape closes it');

  await page.click('.row-desc img[src="kaiqu-img/1.021.png"]');
  await page.waitForTimeout(100);
  assert.equal(await page.$('#kq-lightbox'), null, 'inline screenshots do not enlarge');
});

test('the download button opens the tutorial page in the browser', async () => {
  const page = await h.newPage();
  await openGuide(page);
  const req = page.waitForRequest((r) => r.url().endsWith('/app/openurl'));
  await page.click('.dl-strip button');
  assert.deepEqual(JSON.parse((await req).postData()), { url: 'http://127.0.0.1:18090/tool/jiaocheng.html' });
  await page.waitForFunction(() => document.querySelector('.toast.show') &&
    document.querySelector('.toast').textContent === '已打开官网下载页,请在浏览器中下载');
});

test('a guide that cannot be loaded leaves only the failure line', async () => {
  const page = await h.newPage();
  let answer = (route) => route.fulfill({ status: 404, body: '404 page not found\n' });
  await page.route('**/kaiqu.html', (route) => answer(route));
  await openGuide(page);
  assert.equal(await page.$eval('#view-container', (b) => b.innerHTML), '<div class="empty">开区助手内容加载失败,请重新进入本页重试</div>');
  answer = (route) => route.abort('connectionrefused');
  await page.evaluate(() => navigate('#/tools'));
  await page.evaluate(() => navigate('#/kaiqu'));
  await page.waitForSelector('#view-container > .empty');
  assert.equal(await page.textContent('#view-container'), '开区助手内容加载失败,请重新进入本页重试');
});

test('below 860 px the cards stack their pictures above the text; the themes recolour the guide', async () => {
  const page = await h.newPage();
  await openGuide(page);
  const layout = () => page.$eval('.lesson-card', (c) => {
    const m = c.querySelector('.lesson-media').getBoundingClientRect();
    const b = c.querySelector('.lesson-body').getBoundingClientRect();
    return { dir: getComputedStyle(c).flexDirection, mediaWidth: Math.round(m.width), above: m.bottom <= b.top };
  });
  assert.deepEqual(await layout(), { dir: 'row', mediaWidth: 360, above: false });
  await page.setViewportSize({ width: 840, height: 700 });
  const narrow = await layout();
  assert.equal(narrow.dir, 'column');
  assert.equal(narrow.above, true);

  const colour = () => page.$eval('.kq-wrap .block-title', (e) => getComputedStyle(e).color);
  const night = await colour();
  await page.click('.theme-toggle');
  await page.waitForFunction((c) => getComputedStyle(document.querySelector('.kq-wrap .block-title')).color !== c, night);
  assert.notEqual(await colour(), night);
});
