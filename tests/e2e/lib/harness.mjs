// Shared set-up of the page tests: a fake backend, the page's local service (the test
// stand-in, or the real shell when OSTRAKIT_PAGE_URL names it) and Debian's Chromium.
//
//   OSTRAKIT_PAGE_URL      address of a running shell's local service (default: start the stand-in)
//   OSTRAKIT_TEST_KEY      that shell's per-start key (64 hex characters)
//   OSTRAKIT_TEST_API_RELAY address of the relay (lib/relay.mjs) that shell was started
//                          with as its backend: each file's fake backend is registered
//                          there, so run the files one at a time
// Assertions on the stand-in's own records (h.ui.svc) are skipped against a real shell.
import { chromium } from 'playwright-core';
import { startFakeBackend } from './fake-backend.mjs';
import { startUiServer } from './ui-server.mjs';
import { relayTo } from './relay.mjs';

export const CHROMIUM_ARGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Defines window.ostrakitKey at document start, as the shell's web view host does.
export function defineShellKey(context, key) {
  return context.addInitScript((k) => {
    Object.defineProperty(window, 'ostrakitKey', { value: k, writable: false, enumerable: false, configurable: false });
  }, key);
}

// A page of a running shell (tests/e2e/lib/shell.mjs) in a fresh context that
// holds the shell's key, as the shell's own window would.
export async function openShellPage(browser, shell, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  await defineShellKey(context, shell.key);
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${shell.port}/?_v=1`);
  return page;
}

export async function startHarness() {
  const backend = await startFakeBackend();
  const relay = process.env.OSTRAKIT_TEST_API_RELAY;
  if (relay) {
    // The page reaches this backend through the relay, so that is its address here.
    await relayTo(relay, backend.url);
    backend.url = relay;
  }
  let ui = null;
  let pageUrl = process.env.OSTRAKIT_PAGE_URL || '';
  let key = process.env.OSTRAKIT_TEST_KEY || '';
  if (!pageUrl) {
    ui = await startUiServer({ apiBase: backend.url, key: key || undefined });
    pageUrl = ui.url;
    key = ui.key;
  }
  if (!pageUrl.endsWith('/')) pageUrl += '/';
  const browser = await chromium.launch({
    executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
  });
  const contexts = new Set();

  const h = {
    backend,
    ui,
    pageUrl,
    key,
    browser,
    // A fresh profile (empty local storage). inShell defines window.ostrakitKey at
    // document start, as the shell's web view host does; without it the page is in a
    // plain browser.
    async newPage({ inShell = true } = {}) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 786 } });
      contexts.add(context);
      if (inShell) await defineShellKey(context, key);
      const page = await context.newPage();
      page.jsErrors = [];
      page.on('pageerror', (e) => page.jsErrors.push(e));
      return page;
    },
    // Opens the page with a session already stored, as after an earlier start.
    async openWithSession(page, user, hash = '#/tools') {
      const token = backend.issueToken(user.username);
      await page.goto(pageUrl + '#/login');
      await page.evaluate(([t, u]) => {
        localStorage.setItem('ostra_token', t);
        localStorage.setItem('ostra_user', JSON.stringify(u));
      }, [token, user]);
      await page.goto(pageUrl + hash);
      await page.reload();
      return token;
    },
    // Closes every page opened so far (call after each test).
    async closePages() {
      for (const c of contexts) await c.close().catch(() => {});
      contexts.clear();
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close();
      await backend.close();
      if (ui) await ui.close();
    },
  };
  return h;
}

// The page's visible screen: "login" or "app".
export async function screen(page) {
  return page.evaluate(() => {
    const login = !document.getElementById('page-login').classList.contains('hidden');
    const app = !document.getElementById('app-main').classList.contains('hidden');
    return login && !app ? 'login' : app && !login ? 'app' : 'both-or-none';
  });
}

export async function viewHeading(page) {
  return page.locator('#view-container .view-title h2').textContent();
}

// Waits until the page shows the given screen ("login" or "app").
export async function waitScreen(page, which) {
  await page.waitForFunction((w) => {
    const login = !document.getElementById('page-login').classList.contains('hidden');
    const app = !document.getElementById('app-main').classList.contains('hidden');
    return w === 'login' ? login && !app : app && !login;
  }, which);
}

// Enters a login as typing reaches the page: each field gets its value and an input
// event, all in one turn of the page's event loop. Playwright's fill selects the old
// text and inserts the new one in two steps; a remembered login filled in between
// would keep its text and get the new one appended.
export async function typeLogin(page, username, password, { remember = true } = {}) {
  await page.evaluate(([u, p, r]) => {
    for (const [id, v] of [['login-username', u], ['login-password', p]]) {
      const el = document.getElementById(id);
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
    document.getElementById('login-remember').checked = r;
  }, [username, password, remember]);
}

// Records every toast the page shows from now on, as [text, isError], into
// window.__toasts. A toast sets the element's text, then its error class, then "show";
// the class as the third change found it is the one that toast set.
export function recordToasts(page) {
  return page.evaluate(() => {
    window.__toasts = [];
    const el = document.querySelector('.toast');
    new MutationObserver((records) => {
      records.forEach((r, i) => {
        if (r.type !== 'childList' || !r.addedNodes.length) return;
        const third = records[i + 2];
        const cls = third && third.type === 'attributes' ? third.oldValue || '' : el.className;
        window.__toasts.push([r.addedNodes[0].textContent, cls.split(/\s+/).includes('err')]);
      });
    }).observe(el, { childList: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
  });
}
