// The credential routes of the real shell: exact replies, the file in the
// per-user data folder, the update log's lines, saves at the same moment and
// two shells sharing one store.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startShell, makeSandbox } from './lib/shell.mjs';

const post = (shell, body) =>
  shell.request('/app/cred/save', { method: 'POST', body, headers: { 'Content-Type': 'application/json' } });
const text = (r) => r.body.toString('utf8');
const reply = (r) => JSON.parse(text(r));
const account = os.userInfo().username;
const admin = process.getuid() === 0;

describe('the credential store of a running shell', () => {
  let shell, store;
  before(async () => {
    shell = await startShell();
    store = path.join(shell.home, '.config', 'Ostrakit');
  });
  after(async () => { await shell.stop(); shell.cleanup(); });

  test('saves, loads and forgets a login with the exact replies, file and log lines', async () => {
    const cases = [
      // [request, exact reply]
      [() => shell.request('/app/cred/save'), '{"msg":"参数错误","ok":false}\n'],
      [() => shell.request('/app/cred/load'), '{"password":"","username":""}\n'],
      [() => post(shell, { username: 'gm<老王>', password: ' 密码 pw ', remember: true }), '{"ok":true}\n'],
      [() => shell.request('/app/cred/load'), '{"password":" 密码 pw ","username":"gm\\u003c老王\\u003e"}\n'],
    ];
    for (const [send, want] of cases) {
      const r = await send();
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-type'], 'application/json; charset=utf-8');
      assert.equal(text(r), want);
    }

    const file = fs.readFileSync(path.join(store, 'cred.json'), 'utf8');
    assert.match(file, /^\{\n {2}"username": "gm\\u003c老王\\u003e",\n {2}"password_seal": "[A-Za-z0-9+/]+={0,2}"\n\}$/);
    assert.ok(!file.includes('密码'));
    const seal = JSON.parse(file).password_seal;
    for (const name of ['cred.json', 'cred.key']) assert.equal(fs.statSync(path.join(store, name)).mode & 0o777, 0o600, name);

    assert.deepEqual(reply(await post(shell, { username: 'gm', password: 'x', remember: false })), { ok: true });
    assert.ok(!fs.existsSync(path.join(store, 'cred.json')));

    const lines = shell.readLog('update_debug.log').split('\n').filter((l) => l.includes('凭证: ')).map((l) => l.slice(20));
    assert.deepEqual(lines, [
      `凭证: 文件不存在或读取失败(可能被清理软件删除): open ${path.join(store, 'cred.json')}: No such file or directory`,
      `凭证: 保存(账户=${account} 管理员=${admin} 用户名长度=10 密码长度=11)`,
      `凭证: 已加密保存(密文${seal.length}字节)`,
      `凭证: 读取成功(账户=${account} 用户名长度=10 密码长度=11)`,
      '凭证: 未勾选记住或密码为空,删除已存凭证',
    ]);
  });

  test('saves at the same moment leave one whole record that was sent, and loads meanwhile see whole records', async () => {
    const sent = Array.from({ length: 40 }, (_, i) => ({ username: `user-${i}`, password: `pw-${i}-${'x'.repeat(i * 13)}` }));
    assert.deepEqual(reply(await post(shell, { ...sent[0], remember: true })), { ok: true });
    const isSent = (l) => sent.some((s) => s.username === l.username && s.password === l.password);
    const results = await Promise.all([
      ...sent.map((s) => post(shell, { ...s, remember: true })),
      ...Array.from({ length: 40 }, () => shell.request('/app/cred/load')),
    ]);
    for (const r of results.slice(0, sent.length)) assert.deepEqual(reply(r), { ok: true });
    for (const r of results.slice(sent.length)) assert.ok(isSent(reply(r)), text(r));
    assert.ok(isSent(reply(await shell.request('/app/cred/load'))));
    assert.deepEqual(fs.readdirSync(store).filter((n) => n.startsWith('cred')).sort(), ['cred.json', 'cred.key']);
  });

  test('a second shell of the same user reads the login the first one saved', async () => {
    assert.deepEqual(reply(await post(shell, { username: 'shared', password: 'pw', remember: true })), { ok: true });
    const other = await startShell({ sandbox: makeSandbox('cred-second'), env: { XDG_CONFIG_HOME: path.dirname(store) } });
    try {
      assert.deepEqual(reply(await other.request('/app/cred/load')), { password: 'pw', username: 'shared' });
    } finally {
      await other.stop();
      other.cleanup();
    }
  });
});
