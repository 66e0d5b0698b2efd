// Every place the page writes a backend's or a user's text into markup, fed markup:
// one table of views and their fields. Each field carries the same piece of markup; it
// must show as text, as often as the row has fields, and never become an element.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './lib/harness.mjs';
import { scriptToolRoutes } from './lib/tool-shell.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h.close(); });
afterEach(async () => { await h.closePages(); });
beforeEach(() => { h.backend.reset(); });

const MARK = '<i class="inj">标</i>&amp;';
const ALICE = { username: 'alice', is_admin: false, invite_prompt_off: 1 };
const ok = (data) => ({ status: 200, json: { code: 0, msg: '', data } });

const TOOL = {
  tool_key: 'map_editor', name: MARK, category: 'version', version: '1.0.0', description: MARK, use_count: 0,
  install_dir: 'tools/map_editor', exe_path: 'map_editor.exe', launch_args: '',
};

async function openAt(hash, ready, prepare, user = ALICE) {
  const page = await h.newPage();
  const ctx = prepare ? await prepare(page) : {};
  await h.openWithSession(page, user, hash);
  await page.waitForSelector(ready);
  return { page, ctx };
}

async function hall(options) {
  h.backend.on('GET', '/api/tools', () => ok({ tools: [TOOL], quotas: {} }));
  h.backend.on('POST', '/api/tools/use', () => ok(null));
  return openAt('#/tools', '.tool-grid .tool-card', (page) => scriptToolRoutes(page, options));
}

// [view and fields, where they show, how many, show them]
const places = [
  ['tool hall: the name and the description', '.tool-grid', 2, () => hall()],
  ['launch confirmation of a running tool: its name', '.cf-msg', 1, async () => {
    const r = await hall({ installed: ['tools/map_editor/map_editor.exe'] });
    r.ctx.onLaunch = () => ({ msg: '工具正在运行', ok: false, running: true });
    await r.page.click('#tb-map_editor');
    await r.page.waitForSelector('.cf-modal');
    return r;
  }],
  ['update confirmation of a running tool: its name', '.cf-msg', 1, async () => {
    const r = await hall({ installed: ['tools/map_editor/map_editor.exe'], policies: { mapmake: 'update1=1.0.0\nupdate2=http://127.0.0.1:18088/tools/map_editor-1.0.0.zip\n' } });
    r.ctx.onLaunch = () => ({ msg: '工具文件已损坏,请重新下载', ok: false, corrupt: true });
    r.ctx.onDownload = () => ({ msg: '工具正在运行', ok: false, running: true });
    await r.page.click('#tb-map_editor');
    await r.page.waitForSelector('.cf-modal');
    return r;
  }],
  ['points: the figures; the ledger\'s type, balance, remark and time', '#view-container', 7, () => {
    h.backend.on('GET', '/api/points', () => ok({
      balance: MARK, total_earned: MARK, total_spent: MARK,
      checkin: { checked_today: false, consecutive_days: 0, bonus_day: 7, base_points: 10, bonus_points: 50, milestone_day: 30, milestone_points: 100, tomorrow_points: 10 },
      tasks: { tool_use_times: 3, tool_use_count: 1, tool_use_points: 5 },
      transactions: [{ type: MARK, points: 5, balance_after: MARK, remark: MARK, created_at: MARK }],
    }));
    return openAt('#/points', '.data-list');
  }],
  ['redeem: the item\'s name and price; its key in an attribute', '#view-container', 2, () => {
    h.backend.on('GET', '/api/redeem/items', () => ok([{ item_key: '">' + MARK, name: MARK, cost_points: MARK, quota_per_unit: 1, daily_limit: 0 }]));
    h.backend.on('GET', '/api/points', () => ok({ balance: 100 }));
    return openAt('#/redeem', '.redeem-card');
  }],
  ['referral: the code and figures; the invitees\' names, zones and times', '#view-container', 7, () => {
    h.backend.on('GET', '/api/referral/my', () => ok({
      code: MARK, invitee_count: MARK, total_points: MARK, register_reward: MARK, has_inviter: true,
      invitees: [{ username: MARK, zone_count: MARK, bound_at: MARK }],
    }));
    return openAt('#/referral', '.ref-code');
  }],
  ['feedback: the tool\'s name and description on its card', '.fb-card', 2, () => {
    h.backend.on('GET', '/api/feedback/tools', () => ok({
      tools: [{ tool_key: 'a', name: MARK, description: MARK, category: 'version', sort: 1 }], votes: { a: { up: 2, down: 1 } }, my: {},
    }));
    return openAt('#/feedback', '.fb-card');
  }],
  ['feedback ranking: the tool\'s name, its description as the title', '.rank-row', 1, async () => {
    h.backend.on('GET', '/api/feedback/tools', () => ok({
      tools: [{ tool_key: 'a', name: MARK, description: '">' + MARK, category: 'version', sort: 1 }], votes: { a: { up: 2, down: 1 } }, my: {},
    }));
    const r = await openAt('#/feedback', '.fb-card');
    await r.page.click('.fb-tab[data-tab="rank"]');
    await r.page.waitForSelector('.rank-row');
    return r;
  }],
  ['feedback message dialog: the tool\'s name in its title', '.fb-modal-title', 1, async () => {
    h.backend.on('GET', '/api/feedback/tools', () => ok({ tools: [{ tool_key: 'a', name: MARK, description: '', category: 'version', sort: 1 }], votes: {}, my: {} }));
    const r = await openAt('#/feedback', '.fb-card');
    await r.page.click('.fb-msg');
    await r.page.waitForSelector('.fb-modal-title');
    return r;
  }],
  ['administrators\' messages: the name, QQ, tool, text and time', '.fb-admin-table', 5, () => {
    h.backend.on('GET', '/api/feedback/admin/list', () => ok({ list: [{ username: MARK, qq: MARK, tool_name: MARK, content: MARK, created_at: MARK }] }));
    return openAt('#/fbadmin', '.fb-admin-table', null, { username: 'root', is_admin: true, invite_prompt_off: 1 });
  }],
  ['pushed notice banner: the text and the time', '#pushNoticeBar', 2, async () => {
    const r = await openAt('#/tools', '#view-container .view-title');
    await r.page.evaluate((m) => showPushNotice(m, m, ''), MARK);
    await r.page.waitForSelector('#pushNoticeBar');
    return r;
  }],
  ['notice centre: each notice\'s text and time', '#noticeList', 2, async () => {
    h.backend.on('GET', '/api/push/list', () => ok([{ content: MARK, time: MARK, url: '' }]));
    const r = await openAt('#/tools', '#view-container .view-title');
    await r.page.evaluate(() => { openNoticeCenter(); });
    await r.page.waitForSelector('.notice-item');
    return r;
  }],
];

test('backend and user texts show as text wherever the page writes them into markup', async () => {
  for (const [name, where, fields, show] of places) {
    const { page } = await show();
    const seen = await page.evaluate(([sel, mark]) => ({
      elements: document.querySelectorAll('.inj').length,
      shown: (document.querySelector(sel)?.textContent || '').split(mark).length - 1,
    }), [where, MARK]);
    assert.deepEqual(seen, { elements: 0, shown: fields }, name);
    assert.deepEqual(page.jsErrors, [], name);
    await h.closePages();
  }
});
