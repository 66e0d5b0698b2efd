// The command line: add-user, seed-account settings, taken ports, restarts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { login, runDevserver, startDevserver, tempDataDir } from './devserver.mjs';

test('add-user creates accounts that can sign in, also while the server runs', async () => {
  const dataDir = tempDataDir();
  const first = runDevserver(['add-user', '--data', dataDir, 'gm_new', 'pass12345']);
  assert.equal(first.code, 0, first.stderr);

  const ds = await startDevserver({ dataDir });
  try {
    const ok = await login(ds.url.backend, 'gm_new', 'pass12345');
    assert.equal(ok.body.code, 0);
    assert.equal(ok.body.data.is_admin, false);

    const admin = runDevserver(['add-user', '--data', dataDir, 'gm_boss', '-', '--admin'], { input: 'boss pass 1\n' });
    assert.equal(admin.code, 0, admin.stderr);
    const boss = await login(ds.url.backend, 'gm_boss', 'boss pass 1');
    assert.equal(boss.body.code, 0);
    assert.equal(boss.body.data.is_admin, true);

    const dup = runDevserver(['add-user', '--data', dataDir, 'gm_new', 'other12345']);
    assert.equal(dup.code, 1);
    assert.match(dup.stderr, /already exists/);
    assert.equal((await login(ds.url.backend, 'gm_new', 'pass12345')).body.code, 0, 'the old password still holds');

    for (const args of [['gm_x', 'short'], [' gm_y', 'long enough'], ['gm_z']]) {
      const bad = runDevserver(['add-user', '--data', dataDir, ...args]);
      assert.notEqual(bad.code, 0, args.join(' '));
      assert.ok(bad.stderr.length > 0);
    }
  } finally {
    await ds.stop();
  }
});

test('the seed accounts take their names and passwords from the settings', async () => {
  const ds = await startDevserver({
    env: { OSTRAKIT_DEVSERVER_DEMO_PASSWORD: 'from-env-1', OSTRAKIT_DEVSERVER_ADMIN_USER: 'env_admin' },
    args: ['--admin-password', 'from-cli-2'],
  });
  try {
    assert.equal((await login(ds.url.backend, 'gm_demo', 'demo12345')).status, 401, 'default replaced');
    assert.equal((await login(ds.url.backend, 'gm_demo', 'from-env-1')).body.code, 0);
    const admin = await login(ds.url.backend, 'env_admin', 'from-cli-2');
    assert.equal(admin.body.code, 0);
    assert.equal(admin.body.data.is_admin, true);
    assert.doesNotMatch(ds.output().stdout + ds.output().stderr, /from-env-1|from-cli-2/, 'passwords are never printed');
  } finally {
    await ds.stop();
  }
});

test('a restart keeps accounts, sessions and edited files', async () => {
  const dataDir = tempDataDir();
  const ds1 = await startDevserver({ dataDir });
  const token = (await login(ds1.url.backend, 'gm_demo', 'demo12345')).body.data.token;
  const gm = path.join(dataDir, 'config', 'Verification', 'gm.txt');
  writeFileSync(gm, 'open=20261211\n');
  await ds1.stop({ keepData: true });
  assert.equal(ds1.child.exitCode, 0, 'SIGTERM ends the server cleanly');

  const ds2 = await startDevserver({ dataDir, env: { OSTRAKIT_DEVSERVER_DEMO_PASSWORD: 'changed-later' } });
  try {
    const me = await fetch(`${ds2.url.backend}/api/me`, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal((await me.json()).data.username, 'gm_demo');
    assert.equal((await login(ds2.url.backend, 'gm_demo', 'demo12345')).body.code, 0, 'seeded only once');
    assert.equal(readFileSync(gm, 'utf8'), 'open=20261211\n');
    assert.equal(await (await fetch(`${ds2.url.config}/Verification/gm.txt`)).text(), 'open=20261211\n');
  } finally {
    await ds2.stop();
  }
});

test('a taken port ends the start with a message naming it', async () => {
  const blocker = net.createServer();
  blocker.listen(0, '127.0.0.1');
  await once(blocker, 'listening');
  const { port } = blocker.address();
  const dataDir = tempDataDir();
  try {
    const r = runDevserver(['--backend', '0', '--config', '0', '--download', String(port), '--site', '0', '--data', dataDir]);
    assert.equal(r.code, 1);
    assert.match(r.stderr, new RegExp(`127\\.0\\.0\\.1:${port}.*download.*in use`));
    assert.doesNotMatch(r.stdout, /listening/);
  } finally {
    blocker.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a second server cannot share a port with a running one', async () => {
  const ds = await startDevserver();
  const dataDir = tempDataDir();
  try {
    const r = runDevserver(['--backend', String(ds.ports.backend), '--config', '0', '--download', '0', '--site', '0', '--data', dataDir]);
    assert.equal(r.code, 1, r.stdout);
    assert.match(r.stderr, /backend.*in use/);
  } finally {
    await ds.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test('bad arguments are refused with the usage text', () => {
  for (const args of [['--backend', '70000'], ['--config'], ['--frobnicate'], ['--site', 'x']]) {
    const r = runDevserver(args);
    assert.equal(r.code, 2, args.join(' '));
    assert.match(r.stderr, /Usage:/);
  }
});
