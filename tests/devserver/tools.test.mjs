// The stand-in backend's tool catalogue, tool uses and quotas, and the
// set-tool-version command that changes a conf tool's policy text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiGet, login, runDevserver, startDevserver } from './devserver.mjs';

// Every tool key the page knows a download source, badge or icon for.
const PAGE_KEYS = [
  'ui_editor', 'tarrowby_wanneng', 'map_editor', 'vell_engine_cvt', 'cq2vell', 'res_editor', 'game_edit', 'cq_map',
  'vell_map', 'action_editor', 'magic_anim', 'res_calc', 'item_editor', 'mat_stitch', 'map_simple', 'vell_update',
  'vell_manual', 'drop_rate', 'char_find', 'char_replace', 'batch_rename', 'ftp_transfer', 'cs_gm_wanneng',
];

let ds;
before(async () => { ds = await startDevserver(); });
after(async () => { await ds.stop(); });

async function tokenOf(name, password) {
  return (await login(ds.url.backend, name, password)).body.data.token;
}

async function useTool(token, body) {
  const res = await fetch(`${ds.url.backend}/api/tools/use`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

test('the catalogue lists every tool key with the record the page reads, downloadable from the file servers', async () => {
  const token = await tokenOf('gm_demo', 'demo12345');
  const r = await apiGet(ds.url.backend, '/api/tools', token);
  assert.equal(r.body.code, 0);
  const { tools, quotas } = r.body.data;
  assert.deepEqual(tools.map((t) => t.tool_key).sort(), [...PAGE_KEYS].sort());
  for (const t of tools) {
    assert.deepEqual(Object.keys(t).sort(),
      ['category', 'description', 'exe_path', 'install_dir', 'launch_args', 'name', 'tool_key', 'use_count', 'version'], t.tool_key);
    assert.ok(['version', 'client', 'other', 'engine', ''].includes(t.category), t.tool_key);
    assert.ok(t.name && t.install_dir && t.exe_path && t.version, t.tool_key);
    assert.ok(Number.isInteger(t.use_count) && t.use_count >= 0, t.tool_key);
  }
  assert.deepEqual(quotas, { vell_map: 3 });

  // Each conf tool's policy text names a file the download server has.
  const conf = tools.find((t) => t.tool_key === 'vell_map');
  const policy = await (await fetch(`${ds.url.config}/Verification/maptovell.txt`)).text();
  assert.match(policy, new RegExp(`^update1=${conf.version.replace(/\./g, '\\.')}$`, 'm'));
  const link = /^update2=(\S+)$/m.exec(policy)[1];
  assert.equal((await fetch(link)).status, 200);
});

test('a use counts for everyone, and a metered tool spends the account\'s own uses down to 0', async () => {
  const demo = await tokenOf('gm_demo', 'demo12345');
  const admin = await tokenOf('gm_admin', 'admin12345');
  const countOf = async (token, key) => (await apiGet(ds.url.backend, '/api/tools', token)).body.data.tools.find((t) => t.tool_key === key).use_count;
  const quotaOf = async (token) => (await apiGet(ds.url.backend, '/api/tools', token)).body.data.quotas.vell_map;

  const before = await countOf(demo, 'ui_editor');
  assert.deepEqual((await useTool(demo, { tool_key: 'ui_editor' })).body, { code: 0, msg: 'ok', data: null });
  await useTool(admin, { tool_key: 'ui_editor' });
  assert.equal(await countOf(demo, 'ui_editor'), before + 2);

  const start = await quotaOf(demo);
  for (let i = 0; i < start + 2; i++) assert.equal((await useTool(demo, { tool_key: 'vell_map' })).body.code, 0);
  assert.equal(await quotaOf(demo), 0);
  assert.equal(await quotaOf(admin), start, 'quotas belong to each account');

  for (const body of [{}, { tool_key: 'no_such_tool' }, { tool_key: 5 }]) {
    const r = await useTool(demo, body);
    assert.equal(r.status, 400, JSON.stringify(body));
    assert.equal(r.body.msg, '工具不存在');
  }
  assert.equal((await apiGet(ds.url.backend, '/api/tools')).status, 401);
});

test('set-tool-version changes update1 while the server runs and keeps the download link', async () => {
  const path = '/Verification/maptovell.txt';
  const old = await (await fetch(`${ds.url.config}${path}`)).text();
  const r = runDevserver(['set-tool-version', '--data', ds.dataDir, 'vell_map', '2.9.1']);
  assert.equal(r.code, 0, r.stderr);
  const now = await (await fetch(`${ds.url.config}${path}`)).text();
  assert.match(now, /^update1=2\.9\.1$/m);
  assert.equal(/^update2=.*$/m.exec(now)[0], /^update2=.*$/m.exec(old)[0]);

  for (const [args, why] of [
    [['no_such_tool', '1'], /no tool no_such_tool/],
    [['drop_rate', '1'], /no policy text/],
    [['vell_map', 'two words'], /one word/],
    [['vell_map'], /needs KEY and VERSION/],
  ]) {
    const bad = runDevserver(['set-tool-version', '--data', ds.dataDir, ...args]);
    assert.notEqual(bad.code, 0, args.join(' '));
    assert.match(bad.stderr, why);
  }
});
