// The tool hall: categories, search, cards and their decoration, and the card button's
// download and launch flow, with the shell's tool routes scripted (lib/tool-shell.mjs).
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { recordToasts, startHarness, waitScreen } from './lib/harness.mjs';
import { PROGRESS, recordTexts, recordedTexts, scriptToolRoutes } from './lib/tool-shell.mjs';

const ALICE = { username: 'alice', is_admin: false };
const DL = 'http://127.0.0.1:18088';

const tool = (key, name, category, extra = {}) => ({
  tool_key: key, name, category, version: '1.0.0', description: name + '的说明', use_count: 0,
  install_dir: 'tools/' + key, exe_path: key + '.exe', launch_args: '', ...extra,
});

const CATALOGUE = [
  tool('map_editor', '地图编辑器', 'version', { use_count: 9999 }),
  tool('vell_map', '传奇地图转Vell', 'version', { use_count: 10000 }),
  tool('game_edit', '游戏数据编辑器', 'version', { use_count: 10999 }),
  tool('drop_rate', '爆率调整', 'version'),
  tool('ui_editor', 'UI编辑器', 'client', { description: '客户端界面\n布局' }),
  tool('char_find', '字符查找工具', ''),
  tool('ftp_transfer', 'FTP传输', 'other', { exe_path: 'FTPServer.exe' }),
  tool('cs_gm_wanneng', 'GM万能工具箱', 'other', { description: '检查系统环境的小工具' }),
  tool('vell_update', 'Vell引擎更新', 'engine', { version: '2026.1' }),
];

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
beforeEach(() => {
  h.backend.reset();
  serveCatalogue(CATALOGUE, { vell_map: 3 });
});
afterEach(() => h.closePages());

function serveCatalogue(tools, quotas) {
  h.backend.on('GET', '/api/tools', () => ({ status: 200, json: { code: 0, msg: '', data: { tools, quotas } } }));
  h.backend.on('POST', '/api/tools/use', () => ({ status: 200, json: { code: 0, msg: 'ok', data: null } }));
}

async function openHall(shellOptions, pageOptions) {
  const page = await h.newPage(pageOptions);
  const shell = await scriptToolRoutes(page, shellOptions);
  await h.openWithSession(page, ALICE, '#/tools');
  await waitScreen(page, 'app');
  await page.waitForSelector('.tool-grid');
  await recordToasts(page);
  return { page, shell };
}

const toasts = (page) => page.evaluate(() => window.__toasts);
const lastToastOf = (page) => page.evaluate(() => window.__toasts[window.__toasts.length - 1]);
const waitToast = (page, text) => page.waitForFunction((t) => window.__toasts.some((x) => x[0] === t), text);
const cardNames = (page) => page.$$eval('.tool-grid > .tool-card .tool-name', (els) => els.map((e) => e.textContent));
const tabs = (page) => page.$$eval('.cat-tab', (els) => els.map((e) => [e.getAttribute('data-cat'), e.querySelector('i').textContent, e.classList.contains('active')]));

async function showCategory(page, cat) {
  await page.click(`.cat-tab[data-cat="${cat}"]`);
  await page.waitForSelector(`.cat-tab.active[data-cat="${cat}"]`);
}

test('tabs count and place the tools by category, with the built-in cards under engine and env', async () => {
  const { page } = await openHall();
  assert.equal(await page.textContent('.view-title h2'), '工具大厅');
  assert.equal(await page.textContent('.kq-tab'), '✦ 开区助手');
  assert.deepEqual(await tabs(page), [
    ['version', '4', true], ['client', '1', false], ['other', '3', false], ['engine', '3', false], ['env', '2', false],
  ]);
  assert.deepEqual(await cardNames(page), ['地图编辑器', '传奇地图转Vell', '游戏数据编辑器', '爆率调整']);

  await showCategory(page, 'other');
  assert.deepEqual(await cardNames(page), ['字符查找工具', 'FTP传输', 'GM万能工具箱'], 'an empty category counts as other');
  await showCategory(page, 'engine');
  assert.deepEqual(await cardNames(page), ['Vell独立端引擎', 'Vell引擎更新', 'XH盛大端引擎']);
  const eng = await page.$eval('.eng-card', (c) => ({
    ver: c.querySelector('.tool-ver').textContent, qq: c.querySelector('.tool-quota').textContent, btn: c.querySelector('.btn-launch').textContent,
  }));
  assert.deepEqual(eng, { ver: '引擎产品', qq: 'QQ群：100000001', btn: '点击加群' });
  const joined = page.waitForRequest((r) => r.url().endsWith('/app/openurl'));
  await page.click('.eng-card .btn-launch');
  assert.deepEqual(JSON.parse((await joined).postData()), { url: 'http://127.0.0.1:18090/qq/100000001' });

  await showCategory(page, 'env');
  assert.deepEqual(await cardNames(page), ['Visual C++运行库', 'DirectX显卡驱动']);
  assert.deepEqual(await page.$$eval('.env-card .tool-ver', (els) => els.map((e) => e.textContent)), ['环境组件', '环境组件']);
  const dl = page.waitForRequest((r) => r.url().endsWith('/app/openurl'));
  await page.click('.env-card >> nth=1 >> .btn-launch');
  assert.deepEqual(JSON.parse((await dl).postData()), { url: DL + '/ostra2/DirectX_Setup.exe' });

  // A catalogue without client tools; a backend failure leaves the empty line without a message.
  serveCatalogue(CATALOGUE.filter((t) => t.category !== 'client'), {});
  await showCategory(page, 'client');
  assert.equal(await page.textContent('.tool-grid > .empty'), '该分类暂无工具,敬请期待');
  h.backend.on('GET', '/api/tools', () => ({ status: 500, json: { code: 500, msg: '服务器内部错误', data: null } }));
  await showCategory(page, 'version');
  assert.equal(await page.textContent('.tool-grid > .empty'), '该分类暂无工具,敬请期待');
  assert.deepEqual(page.jsErrors, []);
});

test('search hits names, descriptions and category names, debounced, keeping focus and caret', async () => {
  const { page } = await openHall();
  const calls = () => h.backend.calls('GET', '/api/tools').length;
  // Waits for the re-render the typing scheduled (250 ms after the last key).
  const settle = async (before) => {
    for (let i = 0; i < 40 && calls() === before; i++) await page.waitForTimeout(25);
    await page.waitForTimeout(100);
  };

  const cases = [
    // [typed, cards]
    ['环境', ['GM万能工具箱', 'Visual C++运行库', 'DirectX显卡驱动']],
    ['客户', ['UI编辑器']],
    ['引擎', ['Vell引擎更新', 'Vell独立端引擎', 'XH盛大端引擎']],
    ['  VELL ', ['传奇地图转Vell', 'Vell引擎更新', 'Vell独立端引擎']],
  ];
  for (const [typed, names] of cases) {
    const before = calls();
    await page.fill('#tool-search-input', typed);
    await settle(before);
    assert.deepEqual(await cardNames(page), names, typed);
    assert.deepEqual((await tabs(page)).filter((t) => t[2]), [], 'no tab is active while searching');
  }

  // No hit: the typed text comes back escaped in the empty line.
  let before = calls();
  await page.fill('#tool-search-input', '<b>无');
  await settle(before);
  assert.equal(await page.textContent('.tool-grid > .empty'), '没有找到与 “<b>无” 相关的工具');

  // Typing re-renders once, 250 ms after the last key, and the new field keeps focus and caret.
  await page.fill('#tool-search-input', '');
  await page.keyboard.press('Escape');
  await settle(calls());
  before = calls();
  await page.click('#tool-search-input');
  await page.keyboard.type('地图', { delay: 60 });
  await page.waitForTimeout(120);
  assert.equal(calls(), before, 'no render while typing');
  await settle(before);
  assert.equal(calls(), before + 1);
  const f = await page.evaluate(() => {
    const el = document.getElementById('tool-search-input');
    return { focused: document.activeElement === el, caret: el.selectionStart, len: el.value.length, clear: !document.getElementById('ts-clear').classList.contains('hidden') };
  });
  assert.deepEqual(f, { focused: true, caret: 2, len: 2, clear: true });
  await page.keyboard.type('编');
  await settle(before + 1);
  assert.deepEqual(await cardNames(page), ['地图编辑器']);

  // Escape clears at once and shows the current category again.
  before = calls();
  await page.keyboard.press('Escape');
  await page.waitForSelector('.cat-tab.active[data-cat="version"]');
  assert.equal(calls(), before + 1);
  assert.equal(await page.inputValue('#tool-search-input'), '');
  assert.equal(await page.$eval('#ts-clear', (e) => e.classList.contains('hidden')), true);

  // An input method: nothing renders until the composition ends.
  before = calls();
  await page.evaluate(() => {
    const el = document.getElementById('tool-search-input');
    el.focus();
    el.dispatchEvent(new CompositionEvent('compositionstart'));
    el.value = 'ke';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForTimeout(450);
  assert.equal(calls(), before, 'no render during the composition');
  await page.evaluate(() => {
    const el = document.getElementById('tool-search-input');
    el.value = '客户';
    el.dispatchEvent(new CompositionEvent('compositionend'));
  });
  await settle(before);
  assert.deepEqual(await cardNames(page), ['UI编辑器']);

  // The clear mark clears too.
  await page.click('#ts-clear');
  await page.waitForSelector('.cat-tab.active[data-cat="version"]');
  assert.equal(await page.inputValue('#tool-search-input'), '');
});

test('a long category: the first screen at once, the rest in the frames after, kept cards reused, a newer render wins', async () => {
  // 100 version tools (every third one a search hit) and 10 client tools.
  const long = Array.from({ length: 110 }, (_, i) => tool('long_' + i, (i % 3 === 0 ? '甲' : '乙') + ' 长表 ' + i, i < 100 ? 'version' : 'client'));
  serveCatalogue(long, {});
  const { page } = await openHall();
  const names = (from, to) => long.slice(from, to).map((t) => t.name);
  await page.waitForFunction(() => document.querySelectorAll('.tool-grid > .tool-card').length === 100);
  assert.deepEqual(await cardNames(page), names(0, 100));

  const seen = await page.evaluate(async () => {
    const box = document.getElementById('view-container');
    const grid = () => [...box.querySelectorAll('.tool-grid > .tool-card')];
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const settle = async (n) => { for (let i = 0; i < 200 && grid().length !== n; i++) await frame(); };
    const name = (c) => c.querySelector('.tool-name').textContent;
    grid().forEach((c) => { c.__mark = true; });
    state.toolSearchKey = '甲';
    await renderTools(box);
    await settle(37);
    const hits = grid().map(name);
    // Back to the category: the first screen is in place when the render returns.
    state.toolSearchKey = '';
    state.toolCat = 'version';
    await renderTools(box);
    const firstScreen = grid().slice(0, 12).map(name);
    // A switch while the category is still coming in: only the newer render's cards stay.
    state.toolCat = 'client';
    await renderTools(box);
    for (let i = 0; i < 20; i++) await frame();
    const client = grid().map(name);
    state.toolCat = 'version';
    await renderTools(box);
    await settle(100);
    const back = grid();
    const category = { names: back.map(name), kept: back.every((c) => c.__mark) };
    return { hits, firstScreen, category, client };
  });
  assert.deepEqual(seen.hits, long.filter((t) => t.name.startsWith('甲')).map((t) => t.name));
  assert.deepEqual(seen.firstScreen, names(0, 12));
  assert.deepEqual(seen.category, { names: names(0, 100), kept: true });
  assert.deepEqual(seen.client, names(100, 110));
  assert.deepEqual(page.jsErrors, []);
});

test('cards show badges, quotas and use counts that roll up to their formatted text', async () => {
  const { page } = await openHall();
  await page.waitForFunction(() => [...document.querySelectorAll('.tool-use-count')].every((e) => /万|^9999$/.test(e.textContent)));
  const cards = await page.$$eval('.tool-grid > .tool-card', (els) => els.map((c) => ({
    key: c.getAttribute('data-key'),
    count: c.querySelector('.tool-use-count') ? c.querySelector('.tool-use-count').textContent : null,
    badges: [...c.querySelectorAll('.ad-tag')].map((b) => b.textContent + ' ' + getComputedStyle(b).backgroundColor),
    quota: c.querySelector('.tool-quota') ? c.querySelector('.tool-quota').innerHTML : null,
    button: c.querySelector('.btn-launch').textContent,
  })));
  assert.deepEqual(cards, [
    { key: 'map_editor', count: '9999', badges: ['Vell rgb(224, 54, 44)', 'XH rgb(47, 107, 255)'], quota: null, button: '立即下载' },
    { key: 'vell_map', count: '1万', badges: ['Vell rgb(224, 54, 44)'], quota: '<b class="num-tab">3</b>剩余次数', button: '立即下载' },
    { key: 'game_edit', count: '1万', badges: ['Vell rgb(224, 54, 44)', 'XH rgb(47, 107, 255)'], quota: null, button: '立即下载' },
    { key: 'drop_rate', count: null, badges: ['Vell rgb(224, 54, 44)', 'XH rgb(47, 107, 255)'], quota: null, button: '立即下载' },
  ]);
  const fmt = await page.evaluate(() => [0, -5, 'x', 1, 9999, 10000, 10999, 12345, 19999, 100000, 123456].map(fmtUseCount));
  assert.deepEqual(fmt, ['', '', '', '1', '9999', '1万', '1万', '1.2万', '1.9万', '10万', '12.3万']);

  // A missing quota is a dim 0; a tool without a download source is fetched by the browser.
  serveCatalogue(CATALOGUE, {});
  await showCategory(page, 'other');
  await showCategory(page, 'version');
  assert.equal(await page.$eval('.tool-quota b', (b) => b.outerHTML), '<b class="num-tab zero">0</b>');
  await showCategory(page, 'other');
  assert.equal(await page.textContent('#tb-cs_gm_wanneng'), '浏览器下载');
  assert.equal(await page.$eval('#tv-ui_editor', () => 1).catch(() => null), null);
  // Every card shows its tool's own drawing, loaded; a tool without one gets the bolt.
  const icons = async () => {
    await page.waitForFunction(() => [...document.querySelectorAll('.tool-grid .tool-ico img')].every((i) => i.complete));
    return page.$$eval('.tool-grid > .tool-card', (cards) => cards.map((c) => {
      const img = c.querySelector('.tool-ico img');
      return { src: img.src, drawn: img.naturalWidth > 0 };
    }));
  };
  for (const cat of ['other', 'engine']) {
    await showCategory(page, cat);
    const shown = await icons();
    assert.equal(shown.length, 3);
    assert.ok(shown.every((i) => i.drawn), `every icon drawn in ${cat}`);
    assert.equal(new Set(shown.map((i) => i.src)).size, 3, `a drawing of its own for each tool in ${cat}`);
  }
  assert.equal(await page.evaluate(() => toolIcon('no_such_tool') === toolIcon('tarrowby_wanneng')), true);
});

test('a render keeps the cards of unchanged tools and rebuilds changed ones, whose buttons all still answer', async () => {
  const { page, shell } = await openHall({ policies: { mapmake: 'update1=5.2.0\nupdate2=http://127.0.0.1:18088/tools/map_editor.zip\n' } });
  await page.evaluate(() => { window.__before = ['map_editor', 'drop_rate'].map((k) => document.querySelector(`.tool-card[data-key="${k}"]`)); });
  serveCatalogue(CATALOGUE.map((t) => (t.tool_key === 'map_editor' ? { ...t, description: '新的说明' } : t)), { vell_map: 3 });
  await showCategory(page, 'other');
  await showCategory(page, 'version');
  assert.deepEqual(await page.evaluate(() => {
    const now = ['map_editor', 'drop_rate'].map((k) => document.querySelector(`.tool-card[data-key="${k}"]`));
    return [now[0] === window.__before[0], now[1] === window.__before[1], now[0].querySelector('.tool-desc').textContent];
  }), [false, true, '新的说明']);
  shell.plan = () => [PROGRESS.data(300000, -1), PROGRESS.done];
  await page.click('#tb-drop_rate');
  await page.waitForSelector('#tb-drop_rate.ready');
  await page.click('#tb-map_editor');
  await page.waitForSelector('#tb-map_editor.ready');
  assert.deepEqual(shell.downloads.map((d) => d.tool_key), ['drop_rate', 'map_editor']);
});

test('installed tools turn to 启动, also without a download source; the two-file tool needs both files', async () => {
  const { page, shell } = await openHall({
    installed: ['tools/map_editor/map_editor.exe', 'tools/cs_gm_wanneng/cs_gm_wanneng.exe', 'tools/ftp_transfer/FTPServer.exe'],
  });
  await page.waitForSelector('#tb-map_editor.ready');
  assert.equal(await page.textContent('#tb-map_editor'), '启动');
  await showCategory(page, 'other');
  await page.waitForSelector('#tb-cs_gm_wanneng.ready');
  await page.waitForFunction(() => document.querySelectorAll('.tool-card').length === 3);
  await page.waitForTimeout(300);
  assert.equal(await page.textContent('#tb-ftp_transfer'), '立即下载');
  assert.ok(shell.checks.includes('tools/ftp_transfer/Config.ini'));
});

test('a first install downloads through the shell with its progress on the button', async () => {
  const { page, shell } = await openHall({
    policies: { mapmake: 'open=1\nupdate1 = 5.2.0\r\nupdate2 = http://127.0.0.1:18088/tools/map_editor-5.2.0.zip\r\n' },
  });
  shell.plan = () => [PROGRESS.accepted, PROGRESS.direct, PROGRESS.proxy, PROGRESS.data(50, 200), PROGRESS.done];
  await page.waitForFunction(() => document.getElementById('tv-map_editor').textContent === 'v5.2.0');
  await recordTexts(page, 'tb-map_editor');
  await page.click('#tb-map_editor');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.deepEqual(await recordedTexts(page, 'tb-map_editor'),
    ['立即下载', '连接中...', '连接下载服务器...', '系统代理通道重试中...', '下载中 25%', '启动']);
  assert.equal(await page.getAttribute('#tb-map_editor', 'class'), 'btn-launch ready');
  assert.deepEqual(shell.downloads, [{
    tool_key: 'map_editor', url: DL + '/tools/map_editor-5.2.0.zip', install_dir: 'tools/map_editor', exe_path: 'map_editor.exe', is_update: false,
  }]);
  assert.equal(h.backend.calls('POST', '/api/tools/use').length, 1);
  assert.deepEqual(h.backend.calls('POST', '/api/tools/use')[0].body, { tool_key: 'map_editor' });
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('ostra_tool_ver2'))), { map_editor: '5.2.0' });

  // A direct tool: one job with its fixed link; a server without a length counts megabytes.
  shell.plan = () => [PROGRESS.data(3 * 1048576 + 300000, -1), PROGRESS.done];
  await recordTexts(page, 'tb-drop_rate');
  await page.click('#tb-drop_rate');
  await page.waitForSelector('#tb-drop_rate.ready');
  assert.deepEqual(await recordedTexts(page, 'tb-drop_rate'), ['立即下载', '连接中...', '下载中 3.3MB', '启动']);
  assert.equal(shell.downloads[1].url, 'http://127.0.0.1:18090/tool/down/爆率调整工具/爆率调整爆率模拟.exe');
  assert.equal(shell.downloads[1].exe_path, 'drop_rate.exe');
});

test('the card menu by mouse and keyboard: cancel with the speed shown, reveal, repair, uninstall then download again', async () => {
  const { page, shell } = await openHall({
    installed: ['tools/map_editor/map_editor.exe'],
    policies: { mapmake: 'update1=5.2.0\nupdate2=http://127.0.0.1:18088/tools/map_editor.zip\n' },
  });
  await page.waitForSelector('#tb-map_editor.ready');
  const more = (key) => `.tool-more[data-key="${key}"]`;
  // Only the installed tool has the menu button.
  assert.equal(await page.isVisible(more('map_editor')), true);
  assert.equal(await page.isVisible(more('drop_rate')), false);
  const menuItems = () => page.$$eval('.tool-menu .tool-menu-item', (els) => els.map((e) => e.textContent));

  // The card clips its sweep without being a scroll box. With the sweep at its farthest
  // right, a scroll into view that reaches the card (a click's own scroll) leaves the
  // content in place; a card that scrolled would slide back once the sweep moved on,
  // taking the "⋯" button from under the menu the press had opened, which then closed.
  const sweep = (at) => page.$eval(more('map_editor'), (b, t) => {
    const a = b.closest('.tool-card').getAnimations({ subtree: true }).filter((x) => x.animationName === 'tool-sweep');
    a.forEach((x) => { if (t === null) x.play(); else { x.pause(); x.currentTime = t; } });
    return { sweeps: a.length, left: b.getBoundingClientRect().left }; // the box read lays the page out
  }, at);
  const before = await sweep(2900);
  await page.$eval(more('map_editor'), (b) => b.scrollIntoView({ block: 'nearest', inline: 'start' }));
  await page.click(more('map_editor'));
  const after = await sweep(0);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual({ ...after, menu: await page.isVisible('.tool-menu') }, { ...before, menu: true });
  await sweep(null);
  await page.click('.view-title h2');

  // By mouse: opens against the button, never over the card's own button; a press beside it closes it.
  await page.click(more('map_editor'));
  assert.deepEqual(await menuItems(), ['打开所在文件夹', '修复', '卸载']);
  const [menuBox, launchBox] = [await page.locator('.tool-menu').boundingBox(), await page.locator('#tb-map_editor').boundingBox()];
  assert.ok(menuBox.x + menuBox.width <= launchBox.x || menuBox.y + menuBox.height <= launchBox.y || menuBox.y >= launchBox.y + launchBox.height,
    JSON.stringify({ menuBox, launchBox }));
  await page.click('.view-title h2');
  assert.equal(await page.$('.tool-menu'), null);
  // A scroll event with nothing scrolled (one that comes late) leaves it open; a resize closes it.
  await page.click(more('map_editor'));
  await page.$eval('.tools-scroll', (s) => s.dispatchEvent(new Event('scroll')));
  assert.equal(await page.isVisible('.tool-menu'), true);
  await page.setViewportSize({ width: 1260, height: 786 });
  await page.waitForFunction(() => !document.querySelector('.tool-menu'));
  await page.setViewportSize({ width: 1280, height: 786 });
  // Right-click on the card; the reveal.
  await page.click('.tool-card[data-key="map_editor"] .tool-desc', { button: 'right' });
  await page.click('.tool-menu-item[data-act="reveal"]');
  await page.waitForFunction(() => !document.querySelector('.tool-menu'));
  assert.deepEqual(shell.reveals, [{ tool_key: 'map_editor', install_dir: 'tools/map_editor', exe_path: 'map_editor.exe' }]);

  // By keyboard: Enter opens with the focus on the first item, arrows move, Escape closes
  // and gives the focus back; the context-menu key opens it too.
  await page.focus(more('map_editor'));
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '打开所在文件夹');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '卸载');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '打开所在文件夹');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.tool-menu'), null);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('tool-more')), true);
  await page.focus('#tb-map_editor');
  await page.keyboard.press('ContextMenu');
  await page.waitForSelector('.tool-menu');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '打开所在文件夹');

  // Repair: nothing to do; then a damaged file downloads the tool again.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await waitToast(page, '无需修复');
  shell.onVerify = () => ({ ok: true, listed: true, needed: true, damaged: ['data/a.txt'], count: 1 });
  await page.click(more('map_editor'));
  await page.click('.tool-menu-item[data-act="repair"]');
  await waitToast(page, '修复完成');
  assert.equal(shell.downloads.at(-1).is_update, true);
  assert.equal(await page.textContent('#tb-map_editor'), '启动');

  // Uninstall: asked first, naming the tool and its folder; then the card is not installed.
  await page.click(more('map_editor'));
  await page.click('.tool-menu-item[data-act="uninstall"]');
  await page.waitForSelector('.cf-modal');
  assert.match(await page.textContent('.cf-msg'), /确定卸载「地图编辑器」\?将删除 tools\/map_editor 中该工具的文件/);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '取消', 'Enter does not uninstall');
  await page.click('.cf-cancel');
  assert.equal(shell.uninstalls.length, 0);
  shell.onUninstall = (b) => (b.close ? { ok: true, listed: true, removed: 3, shared: 0, left: ['notes.txt'], left_count: 1 }
    : { ok: false, running: true, msg: '工具正在运行' });
  await page.click(more('map_editor'));
  await page.click('.tool-menu-item[data-act="uninstall"]');
  await page.click('.cf-modal .cf-ok');
  await page.waitForFunction(() => document.querySelector('.cf-title')?.textContent === '工具正在运行');
  await page.click('.cf-modal .cf-ok');
  await waitToast(page, '已卸载「地图编辑器」,保留了 1 个不属于它的文件');
  assert.deepEqual(shell.uninstalls.map((b) => !!b.close), [false, true]);
  assert.equal(await page.textContent('#tb-map_editor'), '立即下载');
  assert.equal(await page.isVisible(more('map_editor')), false);

  // Download again, with its speed and time left; the menu cancels it.
  shell.plan = () => [PROGRESS.accepted, { ...PROGRESS.data(25, 100), speed: 1572864, eta: 75 }];
  await page.click('#tb-map_editor');
  await page.waitForFunction(() => document.querySelector('.tool-dlinfo[data-key="map_editor"]').textContent === '1.5 MB/s\n剩余 1分15秒');
  assert.equal(await page.textContent('#tb-map_editor'), '下载中 25%');
  await page.click(more('map_editor'));
  assert.deepEqual(await menuItems(), ['取消下载']);
  await page.click('.tool-menu-item[data-act="cancel"]');
  await waitToast(page, '已取消下载');
  assert.deepEqual(shell.cancels, ['map_editor']);
  assert.equal(await page.textContent('#tb-map_editor'), '立即下载');
  assert.equal(await page.textContent('.tool-dlinfo[data-key="map_editor"]'), '');
  assert.deepEqual(await lastToastOf(page), ['已取消下载', false]);
  assert.deepEqual(page.jsErrors, []);
});

test('the two-file tool downloads file after file with (1/2) and (2/2), and a failure of the second stops it', async () => {
  const { page, shell } = await openHall();
  await showCategory(page, 'other');
  // The shell's own text of a 404: one "下载失败", the status put in words.
  let second = [PROGRESS.data(10, 100), PROGRESS.failed('下载失败 HTTP 404')];
  shell.plan = (b) => (b.exe_path === 'FTPServer.exe' ? [PROGRESS.data(40, 100), PROGRESS.done] : second);
  await recordTexts(page, 'tb-ftp_transfer');
  await page.click('#tb-ftp_transfer');
  await waitToast(page, '下载失败(文件2/2): 服务器上没有这个文件 (HTTP 404)');
  assert.deepEqual(await recordedTexts(page, 'tb-ftp_transfer'),
    ['立即下载', '(1/2) 连接中...', '(1/2) 下载中 40%', '(2/2) 连接中...', '(2/2) 下载中 10%', '立即下载']);
  assert.equal(await page.$eval('#tb-ftp_transfer', (b) => b.disabled || b.classList.contains('downloading')), false);
  assert.deepEqual(shell.downloads.map((d) => [d.url, d.exe_path]), [
    [DL + '/tooltarrowby/FTP/FTPServer.exe', 'FTPServer.exe'],
    [DL + '/tooltarrowby/FTP/Config.txt', 'Config.ini'],
  ]);

  // The first file is in place now but the tool still counts as not installed: the next
  // press downloads both files again.
  second = [PROGRESS.done];
  await page.click('#tb-ftp_transfer');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.deepEqual(shell.downloads.slice(2).map((d) => d.exe_path), ['FTPServer.exe', 'Config.ini']);
});

test('refusals and failures of a download leave the button usable', async () => {
  const { page, shell } = await openHall({ policies: { makegame: 'update1=6.0.2\n' } });
  const cases = [
    // [tool, download reply, toast]
    ['drop_rate', { msg: '正在下载中,请稍候', ok: false }, ['正在下载中,请稍候', true]],
    ['drop_rate', { ok: false }, ['下载启动失败', true]],
    ['game_edit', null, ['获取下载链接失败,请稍后重试', true]], // policy text without update2
    ['vell_map', null, ['获取下载链接失败,请稍后重试', true]],  // policy text not readable
  ];
  for (const [key, reply, message] of cases) {
    shell.onDownload = () => reply;
    await page.evaluate(() => { window.__toasts.length = 0; });
    await page.click('#tb-' + key);
    await page.waitForFunction(() => window.__toasts.length > 0);
    assert.deepEqual((await toasts(page))[0], message, key);
    assert.deepEqual(await page.$eval('#tb-' + key, (b) => [b.textContent, b.disabled, b.classList.contains('downloading')]), ['立即下载', false, false]);
  }
  assert.equal(shell.downloads.length, 2, 'no download without a link');

  // A second press while the first download runs: a re-render gives a fresh button; the shell refuses.
  shell.onDownload = () => ({ ok: true });
  shell.plan = () => [PROGRESS.data(10, 100)];
  await page.click('#tb-drop_rate');
  await page.waitForFunction(() => document.getElementById('tb-drop_rate').textContent === '下载中 10%');
  assert.equal(await page.$eval('#tb-drop_rate', (b) => b.disabled), true);
  shell.onDownload = () => ({ msg: '正在下载中,请稍候', ok: false });
  await showCategory(page, 'client');
  await showCategory(page, 'version');
  await page.evaluate(() => { window.__toasts.length = 0; });
  await page.click('#tb-drop_rate');
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual((await toasts(page))[0], ['正在下载中,请稍候', true]);
});

test('launch: started, the running copy\'s three answers, a damaged file downloaded again', async () => {
  const installed = ['tools/map_editor/map_editor.exe'];
  const { page, shell } = await openHall({ installed, policies: { mapmake: 'update1=5.1.3\nupdate2=' + DL + '/tools/map_editor-5.1.3.zip\n' } });
  await page.waitForSelector('#tb-map_editor.ready');
  const press = async (reply) => {
    shell.onLaunch = reply;
    await page.evaluate(() => { window.__toasts.length = 0; });
    await page.click('#tb-map_editor');
  };

  await press(() => ({ msg: '已启动', ok: true }));
  await waitToast(page, '已启动');
  assert.deepEqual(shell.launches[0], { dir: 'tools/map_editor', exe: 'map_editor.exe', args_template: '', name: '地图编辑器', action: '' });

  const running = (b) => (b.action === '' ? { msg: '工具正在运行', ok: false, running: true } : { msg: '已启动', ok: true });
  for (const [answer, click, action] of [['close', '.cf-ok', 'close'], ['start another', '.cf-mid', 'new']]) {
    shell.launches.length = 0;
    await press(running);
    await page.waitForSelector('.cf-modal');
    const dialog = await page.$eval('.cf-modal', (m) => ({
      title: m.querySelector('.cf-title').textContent, msg: m.querySelector('.cf-msg').innerHTML,
      hint: m.querySelector('.cf-hint').textContent, buttons: [...m.querySelectorAll('button')].map((b) => b.textContent),
    }));
    assert.deepEqual(dialog, {
      title: '工具正在运行', msg: '检测到 <b>地图编辑器</b> 正在运行',
      hint: '「关闭」结束当前程序后重新打开「启动」保留当前程序，再开一个', buttons: ['取消', '启动', '关闭'],
    }, answer);
    assert.equal(await page.$eval('#tb-map_editor', (b) => b.disabled), true, 'no second dialog while one is open');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '启动', 'Enter keeps the running copy');
    await page.click(click);
    await waitToast(page, '已启动');
    assert.deepEqual(shell.launches.map((l) => l.action), ['', action], answer);
    assert.equal(await page.$eval('#tb-map_editor', (b) => b.disabled), false);
  }
  for (const how of ['button', 'mask']) {
    shell.launches.length = 0;
    await press(running);
    await page.waitForSelector('.cf-modal');
    if (how === 'button') await page.click('.cf-cancel');
    else await page.mouse.click(300, 700);
    await waitToast(page, '已取消启动');
    assert.equal(shell.launches.length, 1, how);
  }
  for (const [reply, message] of [
    [{ msg: '启动失败: exec format error', ok: false }, ['启动失败: exec format error', true]],
    [{ ok: false }, ['启动失败', true]],
    [{ msg: '工具进程无法关闭,请在任务管理器中结束后重试', ok: false, cancelled: false }, ['工具进程无法关闭,请在任务管理器中结束后重试', true]],
    [{ ok: true }, ['已启动', false]],
  ]) {
    await press(() => reply);
    await page.waitForFunction(() => window.__toasts.length > 0);
    assert.deepEqual((await toasts(page))[0], message);
  }

  // A damaged main file: downloaded again in the update form; a running copy is offered to close.
  shell.launches.length = 0;
  shell.downloads.length = 0;
  shell.onDownload = (b) => (b.is_update && !b.force ? { msg: '工具正在运行', ok: false, running: true } : { ok: true });
  await press(() => ({ msg: '工具文件已损坏,请重新下载', ok: false, corrupt: true }));
  await page.waitForSelector('.cf-modal');
  assert.equal(await page.$eval('.cf-msg', (m) => m.innerHTML), '<b>地图编辑器</b> 正在运行<br>需要先关闭才能继续下载更新');
  assert.deepEqual(await page.$$eval('.cf-modal button', (bs) => bs.map((b) => b.textContent)), ['暂不更新', '关闭并更新']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '暂不更新', 'Enter does not close the running copy');
  await page.click('.cf-ok');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.deepEqual((await toasts(page))[0], ['工具文件已损坏(可能被杀毒软件误杀),正在自动重新下载修复...', true]);
  assert.deepEqual(shell.downloads.map((d) => [d.is_update, d.force]), [[true, undefined], [true, true]]);

  // Declining the update leaves the button as a download button.
  shell.downloads.length = 0;
  await press(() => ({ msg: '工具文件已损坏,请重新下载', ok: false, corrupt: true }));
  await page.waitForSelector('.cf-modal');
  await page.click('.cf-cancel');
  await page.waitForFunction(() => document.getElementById('tb-map_editor').textContent === '立即下载');
  assert.equal(shell.downloads.length, 1);
});

test('the New badge: first seen, pressed, changed update1, downloaded', async () => {
  const policies = { mapmake: 'update1=5.1.3\nupdate2=' + DL + '/tools/map_editor-5.1.3.zip\n', makegame: 'update1=6.0.2\n' };
  const { page, shell } = await openHall({ installed: ['tools/map_editor/map_editor.exe'], policies });
  const badge = () => page.$eval('.tool-new[data-key="map_editor"]', (e) => (e.classList.contains('hidden') ? 'hidden' : e.textContent)).catch(() => 'gone');
  const reload = async () => {
    await showCategory(page, 'client');
    await showCategory(page, 'version');
    await page.waitForSelector('#tb-map_editor.ready');
    await page.waitForFunction(() => document.getElementById('tv-map_editor').textContent !== 'v1.0.0');
    await page.waitForTimeout(200);
  };
  await page.waitForSelector('.tool-new[data-key="map_editor"] .new-badge');
  assert.equal(await badge(), 'New', 'an installed tool seen for the first time');
  assert.equal(await page.textContent('#tv-map_editor'), 'v5.1.3');
  assert.equal(await page.$eval('.tool-new[data-key="game_edit"]', (e) => e.classList.contains('hidden')), true, 'not installed: no badge');

  await page.click('#tb-map_editor');
  await waitToast(page, '已启动');
  assert.equal(await badge(), 'gone');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('ostra_tool_ver2'))), { map_editor: '5.1.3' });
  await reload();
  assert.equal(await badge(), 'hidden', 'acknowledged for good');

  shell.policies.mapmake = 'update1=5.2.0\nupdate2=' + DL + '/tools/map_editor-5.2.0.zip\n';
  await reload();
  assert.equal(await badge(), 'New', 'a changed update1 brings it back');
  // The button says so and one press fetches the update (running check included), not
  // the old files.
  await page.waitForFunction(() => document.getElementById('tb-map_editor').textContent === '更新到 v5.2.0');
  shell.launches.length = 0;
  shell.downloads.length = 0;
  shell.onDownload = (b) => (b.is_update && !b.force ? { msg: '工具正在运行', ok: false, running: true } : { ok: true });
  await page.click('#tb-map_editor');
  await page.waitForSelector('.cf-modal');
  assert.equal(await page.textContent('.cf-ok'), '关闭并更新');
  await page.click('.cf-ok');
  await waitToast(page, '下载完成,工具已就绪,点击即可启动');
  assert.equal(shell.launches.length, 0);
  assert.deepEqual(shell.downloads.map((d) => [d.url, d.is_update, d.force]),
    [[DL + '/tools/map_editor-5.2.0.zip', true, undefined], [DL + '/tools/map_editor-5.2.0.zip', true, true]]);
  assert.equal(await page.textContent('#tb-map_editor'), '启动');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('ostra_tool_ver2'))), { map_editor: '5.2.0' });
  await reload();
  assert.equal(await badge(), 'hidden', 'a completed download acknowledges');
  assert.equal(await page.textContent('#tb-map_editor'), '启动');
});

test('a server that cannot be reached: the last catalogue, offline, installed tools start; a retry loads it', async () => {
  const { page, shell } = await openHall({ installed: ['tools/map_editor/map_editor.exe'] });
  assert.equal(await page.getAttribute('.tool-card[data-key="game_edit"] .tool-name', 'title'), '游戏数据编辑器', 'a cut name has its tooltip');
  await page.route(h.backend.url + '/api/tools', (route) => route.abort('connectionrefused'));
  await page.reload();
  await page.waitForSelector('.hall-offline');
  await recordToasts(page);
  assert.match(await page.textContent('.hall-offline'), /^连接服务器失败,请检查网络或联系管理员 · 显示上次的工具列表/);
  assert.deepEqual(await cardNames(page), ['地图编辑器', '传奇地图转Vell', '游戏数据编辑器', '爆率调整']);
  await page.waitForSelector('#tb-map_editor.ready:not([disabled])');
  assert.equal(await page.textContent('#tb-map_editor'), '启动');
  assert.deepEqual(await page.$eval('#tb-game_edit', (b) => [b.disabled, b.textContent]), [true, '离线'], 'a download needs the server');
  await page.click('#tb-map_editor');
  await waitToast(page, '已启动');
  assert.equal(shell.launches.length, 1);

  await page.unroute(h.backend.url + '/api/tools');
  await page.click('.hall-offline .load-retry');
  await page.waitForSelector('.hall-offline', { state: 'detached' });
  assert.equal(await page.textContent('#tb-game_edit'), '立即下载');

  // Nothing kept from an earlier start: the hall says it could not load, with a retry.
  const fresh = await h.newPage();
  await scriptToolRoutes(fresh);
  await fresh.route(h.backend.url + '/api/tools', (route) => route.abort('connectionrefused'));
  await h.openWithSession(fresh, ALICE, '#/tools');
  await fresh.waitForSelector('#view-container .load-failed');
  assert.equal(await fresh.textContent('#view-container .load-msg'), '连接服务器失败,请检查网络或联系管理员');
  assert.equal(await fresh.locator('.tool-grid').count(), 0, 'no empty catalogue');
  await fresh.unroute(h.backend.url + '/api/tools');
  await fresh.click('#view-container .load-retry');
  await fresh.waitForSelector('.tool-grid .tool-card');
});

test('without the shell a press shows the preview message and still reports the use', async () => {
  const { page } = await openHall({}, { inShell: false });
  await page.click('#tb-map_editor');
  await waitToast(page, '浏览器预览模式:启动器仅在客户端 exe 中生效');
  assert.deepEqual((await toasts(page))[0], ['浏览器预览模式:启动器仅在客户端 exe 中生效', false]);
  assert.equal(h.backend.calls('POST', '/api/tools/use').length, 1);
  assert.equal(await page.textContent('#tb-map_editor'), '立即下载');
});

test('one card is drawn under the title bar before the hall needs it: never seen, never found, then gone', async () => {
  // Records every element put beside the body: where it lies against the bar, what is on
  // top at its middle, what of it the page can reach.
  const watch = () => {
    window.__warm = [];
    const hosts = new Map();
    window.addEventListener('ostrakit-first-frame', () => { window.__firstFrame = true; });
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (!(n instanceof Element) || n.parentNode !== document.documentElement || n === document.head || n === document.body) continue;
          const seen = { inert: n.inert, hidden: n.getAttribute('aria-hidden'), removed: false };
          window.__warm.push(seen);
          hosts.set(n, seen);
          requestAnimationFrame(() => {
            const box = n.getBoundingClientRect();
            const bar = document.getElementById('titlebar');
            // Hit-tested as if it took the pointer, so the answer says which lies on top.
            const own = n.style.pointerEvents;
            n.style.pointerEvents = 'auto';
            n.inert = false;
            const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
            n.inert = seen.inert;
            n.style.pointerEvents = own;
            Object.assign(seen, {
              top: box.top, bottom: box.bottom, barFace: bar.getBoundingClientRect().top + bar.clientHeight,
              covered: bar.contains(top), open: n.shadowRoot !== null, children: n.children.length,
            });
          });
        }
        for (const n of r.removedNodes) if (hosts.has(n)) hosts.get(n).removed = true;
      }
    }).observe(document, { childList: true, subtree: true }); // no root element yet at document start
  };
  const page = await h.newPage();
  await page.addInitScript(watch);
  await page.goto(h.pageUrl);
  await page.waitForFunction(() => window.__warm.length > 0 && window.__warm.every((w) => w.removed), null, { timeout: 10000 })
    .catch(async (e) => { throw new Error(e.message + ' ' + JSON.stringify(await page.evaluate(() => window.__warm))); });
  const [warm, ...more] = await page.evaluate(() => window.__warm);
  assert.deepEqual(more, [], 'warmed once');
  assert.deepEqual(warm, { inert: true, hidden: 'true', removed: true, top: 0, bottom: warm.barFace, barFace: warm.barFace, covered: true, open: false, children: 0 });
  assert.ok(warm.barFace > 20);

  // Outside the shell there is no bar to hide it under, and no card is drawn.
  const plain = await h.newPage({ inShell: false });
  await plain.addInitScript(watch);
  await plain.goto(h.pageUrl);
  await plain.waitForFunction(() => window.__firstFrame && getComputedStyle(document.getElementById('titlebar')).display === 'none');
  await plain.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
  assert.deepEqual(await plain.evaluate(() => window.__warm), []);
});
