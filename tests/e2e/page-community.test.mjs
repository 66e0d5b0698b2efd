// Redeem, feedback and referral views against the fake backend: price units, limits and
// the balance edge, the shop card; the QQ checks, the ranking, tabs that need no
// backend call, the remembered number; the poster, the share text, invitee members and
// the invite guide's life.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './lib/harness.mjs';
import { waitFor } from './lib/shell.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); if (h.ui) { h.ui.svc.posters.length = 0; h.ui.svc.posterReply = null; } });

const ALICE = { username: 'alice', is_admin: false, invite_prompt_off: 0 };
const ok = (data, msg = '') => ({ status: 200, json: { code: 0, msg, data } });
const fail = (msg) => ({ status: 400, json: { code: 400, msg, data: null } });

async function openAt(hash, ready, user = ALICE) {
  const page = await h.newPage();
  await h.openWithSession(page, user, hash);
  await page.waitForSelector(ready);
  return page;
}

const toastIs = (page, text, err = false) => page.waitForFunction(([t, e]) => {
  const el = document.querySelector('.toast.show');
  return el && el.textContent === t && el.classList.contains('err') === e;
}, [text, err]);

// ---------- redeem ----------

test('redeem cards: price units, daily limits, the balance edge, the shop card after them', async () => {
  h.backend.on('GET', '/api/redeem/items', () => ok([
    { item_key: 'one', name: '单次<b>', cost_points: 100, quota_per_unit: 1, daily_limit: 0 },
    { item_key: 'ten', name: '十次', cost_points: 101, quota_per_unit: 10, daily_limit: 3 },
  ]));
  h.backend.on('GET', '/api/points', () => ok({ balance: 100 }));
  const page = await openAt('#/redeem', '.redeem-card');
  const cards = await page.$$eval('.redeem-card', (els) => els.map((e) => [
    e.querySelector('.redeem-name').textContent,
    e.querySelector('.redeem-price')?.textContent ?? e.querySelector('.shop-line').textContent,
    e.querySelector('.redeem-limit').textContent,
    e.querySelector('button').textContent,
    e.querySelector('button').disabled,
  ]));
  assert.deepEqual(cards, [
    ['单次<b>', '100积分/次', '不限购', '立即兑换', false],
    ['十次', '101积分/每10次', '每日限兑 3 次', '立即兑换', true],
    ['GM交易行', '积分可用于交易行购买商品', '不限购', '进入交易行', false],
  ]);
  assert.equal(await page.textContent('.view-title .sub'), '当前余额 100 积分 · 兑换后次数立即到账工具大厅');
  assert.equal(await page.textContent('#user-points-balance'), '100 积分');

  h.backend.on('POST', '/api/redeem', () => fail('今日兑换次数已达上限'));
  await page.click('.redeem-go[data-key="one"]');
  await toastIs(page, '今日兑换次数已达上限', true);
  h.backend.on('POST', '/api/redeem', () => ok({ quota_gained: 1 }));
  await page.click('.redeem-go[data-key="one"]');
  await toastIs(page, '兑换成功,获得 1 次使用额度');
  assert.deepEqual(h.backend.calls('POST', '/api/redeem').at(-1).body, { item_key: 'one', qty: 1 });

  await page.click('.shop-go');
  if (h.ui) await page.waitForFunction(() => true).then(async () => {
    await waitFor('the shop handed to the browser', () => h.ui.svc.openurl.length, { timeout: 2000 });
    assert.deepEqual(h.ui.svc.openurl, ['http://127.0.0.1:18090/shop/']);
  });
});

test('no items and no points: the shop card alone, every balance counts as 0', async () => {
  h.backend.on('GET', '/api/redeem/items', () => fail('维护中'));
  h.backend.on('GET', '/api/points', () => fail('维护中'));
  const page = await openAt('#/redeem', '.shop-card');
  assert.equal(await page.locator('.redeem-card').count(), 1);
  assert.equal(await page.textContent('.view-title .sub'), '当前余额 0 积分 · 兑换后次数立即到账工具大厅');
  assert.equal(await page.locator('#view-container .empty').count(), 0, 'no message');
});

// ---------- feedback ----------

const TOOLS = [
  { tool_key: 'a', name: 'A工具', description: '第一行\n第二行', category: 'version', sort: 3 },
  { tool_key: 'b', name: 'B工具', description: '', category: 'version', sort: 1 },
  { tool_key: 'c', name: 'C工具', description: '', category: '', sort: 2 },
  { tool_key: 'd', name: 'D工具', description: '', category: 'mystery', sort: 4 },
  { tool_key: 'e', name: 'E工具', description: '', category: 'engine', sort: 5 },
];
const VOTES = { a: { up: 5, down: 2 }, b: { up: 5, down: 1 }, c: { up: 3, down: 1 }, e: { up: 5, down: 1 } };

test('votes: categories, counts and my vote; the ranking order, bars and places; tabs already on call nothing', async () => {
  h.backend.on('GET', '/api/feedback/tools', () => ok({ tools: TOOLS, votes: VOTES, my: { a: 2, b: 1 } }));
  const page = await openAt('#/feedback', '.fb-card');
  const cards = () => page.$$eval('.fb-card', (els) => els.map((e) => [
    e.querySelector('.fb-name').textContent,
    [...e.querySelectorAll('.fb-vote')].map((b) => b.textContent + (b.classList.contains('on') ? '*' : '')).join('|'),
  ]));
  assert.deepEqual(await cards(), [['A工具', '好用 5|需改进 2*'], ['B工具', '好用 5*|需改进 1']]);
  assert.equal(await page.innerHTML('.fb-card .fb-desc'), '第一行<br>第二行');
  assert.equal(await page.textContent('.fb-qq'), '100000003');

  const calls = () => h.backend.calls('GET', '/api/feedback/tools').length;
  const n = calls();
  await page.click('.fb-tab.sub[data-cat="version"]');
  await page.click('.fb-tab[data-tab="vote"]');
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(calls(), n, 'the current tab and category call nothing');

  await page.click('.fb-tab.sub[data-cat="other"]');
  await page.waitForSelector('.fb-tab.sub.on[data-cat="other"]');
  assert.deepEqual(await cards(), [['C工具', '好用 3|需改进 1']], 'no category counts as other; unknown ones are left out');
  await page.click('.fb-tab.sub[data-cat="client"]');
  await page.waitForFunction(() => document.querySelector('#view-container .empty')?.textContent === '本版块暂无工具');

  await page.click('.fb-tab[data-tab="rank"]');
  await page.waitForSelector('.rank-row');
  const rank = await page.$$eval('.rank-row', (rows) => rows.map((r) => [
    r.querySelector('.rank-no').textContent + (r.querySelector('.rank-no').classList.contains('top') ? '*' : ''),
    r.querySelector('.rank-name').textContent,
    r.querySelector('.rank-bar i').style.width,
    r.querySelector('.rank-counts').textContent,
  ]));
  assert.deepEqual(rank, [
    ['1*', 'B工具', '83%', '5 好评 · 1 需改进'],
    ['2*', 'E工具', '83%', '5 好评 · 1 需改进'],
    ['3*', 'A工具', '71%', '5 好评 · 2 需改进'],
    ['4', 'C工具', '75%', '3 好评 · 1 需改进'],
    ['5', 'D工具', '0%', '0 好评 · 0 需改进'],
  ]);
  await page.click('.fb-tab[data-tab="vote"]');
  await page.waitForSelector('.fb-tab.on[data-tab="vote"]');
});

test('a vote is sent even when it is already mine, and the view renders again', async () => {
  h.backend.on('GET', '/api/feedback/tools', () => ok({ tools: TOOLS.slice(0, 1), votes: {}, my: { a: 1 } }));
  h.backend.on('POST', '/api/feedback/vote', () => ok(null));
  const page = await openAt('#/feedback', '.fb-card');
  const n = h.backend.calls('GET', '/api/feedback/tools').length;
  await page.click('.fb-vote.up');
  await toastIs(page, '已投「好用」,感谢反馈');
  assert.deepEqual(h.backend.calls('POST', '/api/feedback/vote')[0].body, { tool_key: 'a', vote: 1 });
  await waitFor('the list reloaded after the vote', () => h.backend.calls('GET', '/api/feedback/tools').length > n, { timeout: 2000 });
  assert.equal(h.backend.calls('GET', '/api/feedback/tools').length, n + 1);
  h.backend.on('POST', '/api/feedback/vote', () => fail(''));
  await page.click('.fb-vote.down');
  await toastIs(page, '投票失败,请稍后再试', true);
});

test('the suggestion dialog: checks in order, the QQ rules, the remembered number only after success', async () => {
  h.backend.on('GET', '/api/feedback/tools', () => ok({ tools: TOOLS.slice(0, 1), votes: {}, my: {} }));
  h.backend.on('POST', '/api/feedback/message', () => fail('内容重复'));
  const page = await openAt('#/feedback', '.fb-card');
  await page.click('.fb-msg');
  await page.waitForSelector('#fb-modal');
  assert.equal(await page.textContent('.fb-modal-title'), '给「A工具」留言建议');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'fb-msg-text');

  const submit = async (text, qq) => {
    await page.fill('#fb-msg-text', text);
    await page.fill('#fb-msg-qq', qq);
    await page.click('#fb-msg-submit');
  };
  const cases = [
    // [text, qq, toast, qq field marked]
    ['  四个字啊  ', '12345', '留言内容至少 5 个字', false],
    ['五个字就行', '', '请填写联系QQ号，方便我们回复你和发放奖励', true],
    ['五个字就行', '01234', 'QQ号格式不正确（5-15位数字）', true],
    ['五个字就行', '1234', 'QQ号格式不正确（5-15位数字）', true],
    ['五个字就行', '12a45', 'QQ号格式不正确（5-15位数字）', true],
  ];
  for (const [text, qq, msg, marked] of cases) {
    await submit(text, qq);
    await toastIs(page, msg, true);
    assert.equal(await page.evaluate(() => document.querySelector('#fb-msg-qq').classList.contains('err')), marked, msg + ' ' + qq);
    assert.equal(await page.evaluate(() => document.activeElement.id), marked ? 'fb-msg-qq' : 'fb-msg-text');
    await page.evaluate(() => document.querySelector('.toast').classList.remove('show'));
  }
  await page.type('#fb-msg-qq', '9');
  assert.equal(await page.evaluate(() => document.querySelector('#fb-msg-qq').classList.contains('err')), false, 'typing clears the mark');
  assert.equal(h.backend.calls('POST', '/api/feedback/message').length, 0);

  for (const qq of ['12345', '9' + '0'.repeat(14)]) {
    await submit('五个字就行', qq);
    await toastIs(page, '内容重复', true);
    await page.evaluate(() => document.querySelector('.toast').classList.remove('show'));
    assert.equal(h.backend.calls('POST', '/api/feedback/message').at(-1).body.qq, qq);
  }
  assert.equal(await page.evaluate(() => localStorage.getItem('ostra_fb_qq')), null, 'refused: nothing remembered');
  assert.equal(await page.isVisible('#fb-modal'), true, 'the dialog stays');

  h.backend.on('POST', '/api/feedback/message', () => ok(null));
  await submit('  建议加批量导出  ', ' 123456 ');
  await toastIs(page, '留言成功,感谢你的建议');
  assert.deepEqual(h.backend.calls('POST', '/api/feedback/message').at(-1).body, { tool_key: 'a', qq: '123456', content: '建议加批量导出' });
  assert.equal(await page.locator('#fb-modal').count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('ostra_fb_qq')), '123456');
  await page.click('.fb-msg');
  assert.equal(await page.inputValue('#fb-msg-qq'), '123456');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#fb-modal').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'fb-msg', 'focus back on the button');
});

test('the administrators\' list: rows, the count in the sub-line, the refusal for others', async () => {
  const ROOT = { username: 'root', is_admin: true, invite_prompt_off: 1 };
  h.backend.on('GET', '/api/feedback/admin/list', () => ok({ list: [
    { username: 'u<1>', qq: '12345', tool_name: 'A工具', content: '很长的建议', created_at: '2026-03-09 08:05:00' },
  ] }));
  const page = await openAt('#/fbadmin', '.fb-admin-table', ROOT);
  assert.equal(await page.textContent('.view-title .sub'), '用户提交的工具建议留言(最新 1 条)');
  assert.deepEqual(await page.$$eval('.fb-admin-table tbody td', (tds) => tds.map((t) => t.textContent)),
    ['u<1>', '12345', 'A工具', '很长的建议', '3-09 08:05']);
  h.backend.on('GET', '/api/feedback/admin/list', () => ({ status: 403, json: { code: 403, msg: '无权访问', data: null } }));
  await page.evaluate(() => render());
  await page.waitForFunction(() => document.querySelector('#view-container .empty .load-msg')?.textContent === '无权访问');
});

// ---------- referral ----------

const REF = {
  code: 'AB12CD', invitee_count: 2, total_points: 40, register_reward: 20, has_inviter: true,
  invitees: [
    { username: 'x', IsSigned: true, ZoneCnt: 3, Rewarded: true, bound_at: '2026-03-09 08:05' },
    { username: 'y', is_signed: false, zone_count: 0, ZoneCount: 5, rewarded: false, bound_at: '' },
  ],
};

test('referral view: figures and invitees with both member spellings; copies and their toasts', async () => {
  h.backend.on('GET', '/api/referral/my', () => ok(REF));
  const page = await openAt('#/referral', '.ref-code');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(h.pageUrl).origin });
  assert.deepEqual(await page.$$eval('.data-list tbody tr', (trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((t) => t.textContent))), [
    ['x', '已签约', '3', '已发放', '2026-03-09 08:05'],
    ['y', '未签约', '0', '待条件', ''],
  ]);
  assert.deepEqual(await page.$$eval('.ref-stats span', (s) => s.map((e) => e.textContent)), ['2', '40', '20']);

  const clip = () => page.evaluate(() => navigator.clipboard.readText());
  await page.click('.ref-copy-code');
  await toastIs(page, '邀请码已复制: AB12CD');
  assert.equal(await clip(), 'AB12CD');
  await page.click('.ref-share-text');
  await toastIs(page, '推广文案已复制,去 QQ/微信粘贴即可');
  assert.equal(await clip(), '【Ostrakit】\n\n开区必备工具箱：地图编辑/传奇地图转Vell/爆率调整/动作编辑全免费!\n\n' +
    '下载地址: http://127.0.0.1:18090/tool/down.html\n\n福利邀请码: AB12CD (登录填写邀请码,积分奖励拿不停)');
  await page.click('.ref-dl');
  await toastIs(page, '下载链接已复制');
  assert.equal(await clip(), 'http://127.0.0.1:18090/tool/down.html');
});

test('share text before any referral data ends with an empty code', async () => {
  const page = await openAt('#/tools', '#view-container .view-title');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(h.pageUrl).origin });
  await page.evaluate(() => copyShareText());
  await toastIs(page, '推广文案已复制,去 QQ/微信粘贴即可');
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /福利邀请码:  \(登录填写邀请码,积分奖励拿不停\)$/);
});

test('the poster: 720 × 1000, the code it was given, the save route\'s replies in the toast', async () => {
  h.backend.on('GET', '/api/referral/my', () => ok(REF));
  const page = await openAt('#/referral', '.ref-code');
  const sent = page.waitForRequest((r) => r.url().endsWith('/app/poster'));
  await page.evaluate(() => saveRefPoster('QQ77QQ'));
  const png = Buffer.from(JSON.parse((await sent).postData()).image.replace(/^data:image\/png;base64,/, ''), 'base64');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [720, 1000], 'the PNG header\'s width and height');
  await toastIs(page, '海报已保存,文件夹已打开,拖图发到 QQ/微信即可');
  if (h.ui) {
    const p = h.ui.svc.posters.at(-1);
    assert.equal(p.name, 'Ostrakit_邀请码_QQ77QQ', 'the code passed in, not the loaded one');
    assert.deepEqual([...p.bytes.subarray(1, 4)].map((c) => String.fromCharCode(c)).join(''), 'PNG');
    assert.equal(p.bytes.readUInt32BE(16), 720);
    assert.equal(p.bytes.readUInt32BE(20), 1000);
    h.ui.svc.posterReply = { msg: '写入文件失败: No space left on device', ok: false };
    await page.evaluate(() => saveRefPoster('AB12CD'));
    await toastIs(page, '写入文件失败: No space left on device', true);
  }
  // Without the shell's key the request fails: the request's error in the toast.
  const plain = await h.newPage({ inShell: false });
  await plain.goto(h.pageUrl + '#/login');
  await plain.evaluate(() => saveRefPoster('AB12CD'));
  await plain.waitForFunction(() => /^海报保存失败/.test(document.querySelector('.toast.show.err')?.textContent || ''));
});

test('invite guide: shown after a login without inviter, once; the skip mark, the account flag, the code clean-up', async () => {
  h.backend.on('GET', '/api/referral/my', () => ok({ ...REF, has_inviter: false }));
  h.backend.on('POST', '/api/user/prefs', () => ok(null));
  const page = await openAt('#/tools', '#view-container .view-title');
  await page.evaluate(() => { checkInviteGuide(); checkInviteGuide(); });
  await page.waitForSelector('#inviteGuideMask');
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await page.locator('#inviteGuideMask').count(), 1, 'never twice at once');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'guideInviteInput');

  // A click beside the card only postpones it.
  await page.mouse.click(100, 400);
  assert.equal(await page.locator('#inviteGuideMask').count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('ref_bind_skip')), null);

  // Binding: spaces go, letters go up; too short stays open.
  await page.evaluate(() => checkInviteGuide());
  await page.waitForSelector('#inviteGuideMask');
  // Too short: far under the six characters, and one under them once the
  // blanks are gone.
  for (const short of ['ab1', ' ab 12 c ']) {
    await page.fill('#guideInviteInput', short);
    await page.click('.guide-bind');
    await toastIs(page, '请输入完整的邀请码', true);
    await page.evaluate(() => document.querySelector('.toast').classList.remove('show'));
  }
  assert.equal(h.backend.calls('POST', '/api/referral/bind').length, 0);
  h.backend.on('POST', '/api/referral/bind', () => fail('邀请码不存在,请核对'));
  await page.fill('#guideInviteInput', ' ab 12 cd ');
  await page.click('.guide-bind');
  await toastIs(page, '邀请码不存在,请核对', true);
  assert.deepEqual(h.backend.calls('POST', '/api/referral/bind')[0].body, { invite_code: 'AB12CD' });
  assert.equal(await page.locator('#inviteGuideMask').count(), 1, 'refused: the guide stays');
  h.backend.on('POST', '/api/referral/bind', () => ok(null));
  await page.check('#guideNoAsk');
  await page.click('.guide-bind');
  await toastIs(page, '绑定成功,感谢使用');
  assert.equal(await page.evaluate(() => localStorage.getItem('ref_bind_skip')), '1');
  await waitFor('the account flag sent', () => h.backend.calls('POST', '/api/user/prefs').length, { timeout: 2000 });
  assert.deepEqual(h.backend.calls('POST', '/api/user/prefs')[0].body, { invite_prompt_off: 1 }, 'the ticked box sends the flag');

  // With the mark the check asks nothing.
  const asked = h.backend.calls('GET', '/api/referral/my').length;
  await page.evaluate(() => checkInviteGuide());
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(h.backend.calls('GET', '/api/referral/my').length, asked);

  // "暂不绑定" marks this machine; the account flag keeps it away too.
  await page.evaluate(() => localStorage.removeItem('ref_bind_skip'));
  await page.evaluate(() => checkInviteGuide());
  await page.waitForSelector('#inviteGuideMask');
  await page.click('.guide-skip');
  assert.equal(await page.evaluate(() => localStorage.getItem('ref_bind_skip')), '1');
  await page.evaluate(() => { localStorage.removeItem('ref_bind_skip'); state.user = Object.assign({}, state.user, { invite_prompt_off: 1 }); showInviteGuide(); });
  assert.equal(await page.locator('#inviteGuideMask').count(), 0);

  // The referral centre's "补填邀请码" opens it whatever the marks say, while there is no inviter.
  await page.evaluate(() => { localStorage.setItem('ref_bind_skip', '1'); location.hash = '#/referral'; });
  await page.click('.ref-bind');
  await page.waitForSelector('#inviteGuideMask');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#inviteGuideMask').count(), 0);
  h.backend.on('GET', '/api/referral/my', () => ok(REF));
  await page.evaluate(() => render());
  await page.waitForFunction(() => document.querySelector('.ref-code') && !document.querySelector('.ref-bind'));
});

test('a login shows the guide to an account without inviter, not to one whose flag is set', async () => {
  h.backend.on('GET', '/api/referral/my', () => ok({ ...REF, has_inviter: false }));
  for (const [name, password, shown] of [['alice', 'secret', true], ['root', 'toor', false]]) {
    const page = await h.newPage();
    await page.goto(h.pageUrl + '#/login');
    await page.fill('#login-username', name);
    await page.fill('#login-password', password);
    await page.click('#btn-login');
    await page.waitForFunction(() => location.hash === '#/tools');
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(await page.locator('#inviteGuideMask').count(), shown ? 1 : 0, name);
    await page.context().close();
  }
});
