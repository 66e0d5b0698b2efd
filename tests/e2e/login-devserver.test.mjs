// Signing in through the real shell against the development backend, in
// Chromium: the session, the user chip, the sealed credential file, and the
// fields filled again at the next start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startShell, makeSandbox, removeSandbox } from './lib/shell.mjs';
import { CHROMIUM_ARGS, openShellPage, typeLogin } from './lib/harness.mjs';
import { startDevserver } from '../devserver/devserver.mjs';

const USER = 'gm_demo', PASSWORD = 'demo12345';
let dev, browser, sandbox;
before(async () => {
  dev = await startDevserver();
  browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
  sandbox = makeSandbox('login');
});
after(async () => {
  await browser?.close();
  await dev?.stop();
  removeSandbox(sandbox);
});

const openPage = (shell) => openShellPage(browser, shell, { viewport: { width: 1280, height: 786 } });

test('a login through the shell: session, chip, sealed credentials, filled at the next start', async () => {
  let shell = await startShell({ sandbox, env: { OSTRAKIT_TEST_API_BASE: dev.url.backend } });
  try {
    const page = await openPage(shell);
    await typeLogin(page, USER, PASSWORD);
    await page.click('#btn-login');
    await page.waitForFunction(() => location.hash === '#/tools');
    assert.equal(await page.textContent('#user-name'), USER);
    assert.ok(await page.evaluate(() => localStorage.getItem('ostra_token')));

    const credFile = path.join(shell.home, '.config/Ostrakit/cred.json');
    const raw = await (async () => { for (let i = 0; i < 100; i++) { if (fs.existsSync(credFile)) return fs.readFileSync(credFile, 'utf8'); await new Promise((r) => setTimeout(r, 50)); } return ''; })();
    assert.ok(raw, 'cred.json written');
    assert.ok(!raw.includes(PASSWORD), 'the password is sealed, never stored in the clear');
    assert.ok(raw.includes(USER));
    const log = shell.readLog('update_debug.log');
    assert.ok(!log.includes(PASSWORD) && !log.includes(USER), 'no name or password in the update log');
    await page.context().close();
  } finally {
    await shell.stop();
  }

  shell = await startShell({ sandbox, env: { OSTRAKIT_TEST_API_BASE: dev.url.backend } });
  try {
    const page = await openPage(shell);
    await page.waitForFunction(() => document.querySelector('#login-password').value !== '');
    assert.equal(await page.inputValue('#login-username'), USER);
    assert.equal(await page.inputValue('#login-password'), PASSWORD);
    await page.context().close();
  } finally {
    await shell.stop();
  }
});
