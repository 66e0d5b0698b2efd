// The real shell's page in Chromium: the page's error reporter reaches the
// shell's diagnostic log with its source and line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { startShell, waitFor } from './lib/shell.mjs';
import { CHROMIUM_ARGS, openShellPage } from './lib/harness.mjs';

let shell, browser;
before(async () => {
  shell = await startShell();
  browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
});
after(async () => {
  await browser?.close();
  await shell?.stop();
  shell?.cleanup();
});

const shellPage = () => openShellPage(browser, shell);

test('a page error lands in box_debug.log with its source and line, cut to 500 characters', async () => {
  const page = await shellPage();
  const url = `http://127.0.0.1:${shell.port}/?_v=1`;
  // Line 3 of an inline script added to the document.
  await page.addScriptTag({ content: `\n\nthrow new Error("boom ${'x'.repeat(800)}");` });
  const expected = `Uncaught Error: boom ${'x'.repeat(800)}`.slice(0, 500);
  const line = await waitFor('the page error in the log', () =>
    shell.readLog('box_debug.log').split('\r\n').find((l) => l.includes('前端JS异常: Uncaught Error: boom')));
  assert.match(line, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 前端JS异常: /);
  assert.equal(line.slice(line.indexOf('前端JS异常: ')), `前端JS异常: ${expected} (来源: ${url}:3)`);

  await page.evaluate(() => { Promise.reject(new Error('later')); });
  await waitFor('the rejection in the log', () =>
    shell.readLog('box_debug.log').includes(`前端JS异常: unhandledrejection: later (来源: ${url}:0)`));
  await page.context().close();
});

test('without the key (a plain browser) the reporter is refused and nothing is logged', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${shell.port}/`);
  const before = shell.readLog('box_debug.log');
  const status = await page.evaluate(async () => (await fetch('/app/jserr', { method: 'POST', body: '{"msg":"x"}' })).status);
  assert.equal(status, 403);
  await page.addScriptTag({ content: 'throw new Error("plain")' });
  await page.waitForTimeout(300);
  assert.equal(shell.readLog('box_debug.log'), before);
  await context.close();
});
