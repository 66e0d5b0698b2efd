// Screenshots of the real window (dev build) on a private Xvfb display, signed in to
// the development servers: the login, the tool hall and the guide, in the night and
// the day theme. They land in tests/artifacts/window-<view>-<theme>.png; with --readme
// the tool hall and the login are also written, scaled down, to docs/pictures/ for the
// README.
//
//   cmake --build build/dev && node scripts/window-pictures.mjs [--readme]
//
// The script starts its own development servers on ports the system chooses and
// points the shell at them, so it runs beside scripts/run-dev.sh.
import fs from 'node:fs';
import path from 'node:path';
import { artifactsDir, findWindow, makeSandbox, repoRoot, run, screenshot, sleep, startDisplay, startShell, waitFor } from '../tests/e2e/lib/shell.mjs';
import { startDevserver } from '../tests/devserver/devserver.mjs';

const readme = process.argv.includes('--readme');
const readmeDir = path.join(repoRoot, 'docs/pictures');
const VIEWS = ['login', 'tools', 'kaiqu'];
const THEMES = ['dark', 'light'];
// Tools put in place before the shell starts, so the hall shows installed cards.
const INSTALLED = [['tools/map_editor', 'MapMake.exe'], ['tools/char_find', '字符查找工具.exe'], ['tools/vell_map', 'MapToVell.exe']];

async function tone(file) {
  const out = await run('convert', [file, '-colorspace', 'Gray', '-format', '%[fx:255*mean] %[fx:255*standard_deviation]', 'info:']);
  const [mean, spread] = out.trim().split(' ').map(Number);
  return { mean, spread };
}

async function signIn(backend) {
  const res = await fetch(`${backend}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'gm_demo', password: 'demo12345', client_version: '20261210', client_name: 'Ostrakit' }),
  });
  const body = await res.json();
  if (body.code !== 0) throw new Error(`sign-in failed: ${body.msg}`);
  const { token, ...user } = body.data;
  return { token, user };
}

// When each view counts as drawn: its content is in and the shell's answers (the
// version in the title bar, the installed tools' buttons, the guide's pictures) have come.
const READY = {
  login: "document.querySelector('#tb-version').textContent !== '' && !!document.querySelector('#login-username')",
  tools: "[...document.querySelectorAll('.tool-card button')].some((b) => b.textContent === '启动') && document.querySelector('#tb-version').textContent !== ''",
  kaiqu: "document.querySelectorAll('.lesson-card').length > 0 && [...document.querySelectorAll('img')].every((i) => i.complete && i.naturalWidth > 0)",
};

// Runs in the page once its document has loaded: stores the theme (and the session
// for the signed-in views) and loads the page again with them when they were missing;
// then tells the shell's test events "view-ready" once the view is drawn (and the
// counters have rolled up).
function pageScript(view, theme, session) {
  const store = { ostra_theme: theme };
  if (session) {
    store.ostra_token = session.token;
    store.ostra_user = JSON.stringify(session.user);
  } else {
    store.ostra_cred = '';
  }
  return `(() => {
    const want = ${JSON.stringify(store)};
    let changed = false;
    for (const [k, v] of Object.entries(want)) {
      if (localStorage.getItem(k) !== v) { localStorage.setItem(k, v); changed = true; }
    }
    if (location.hash !== '#/${view}') { location.hash = '#/${view}'; changed = true; }
    if (changed) return location.reload();
    const tell = () => window.webkit.messageHandlers.ostrakitTest.postMessage('view-ready');
    const check = () => (${READY[view]}) ? setTimeout(tell, 1200) : setTimeout(check, 100);
    check();
  })()`;
}

const x = await startDisplay({ width: 1400, height: 900 });
let ds;
try {
  ds = await startDevserver();
  const session = await signIn(ds.url.backend);
  fs.mkdirSync(artifactsDir, { recursive: true });
  if (readme) fs.mkdirSync(readmeDir, { recursive: true });
  const looks = { dark: (v) => v.mean < 90, light: (v) => v.mean > 150 };

  for (const view of VIEWS) {
    for (const theme of THEMES) {
      const sandbox = makeSandbox('pictures');
      for (const [dir, exe] of INSTALLED) {
        fs.mkdirSync(path.join(sandbox, 'bin', dir), { recursive: true });
        fs.writeFileSync(path.join(sandbox, 'bin', dir, exe), '#!/bin/sh\n');
      }
      const shell = await startShell({
        sandbox,
        env: {
          DISPLAY: x.display,
          MESA_SHADER_CACHE_DISABLE: 'true',
          OSTRAKIT_TEST_CONF_BASE: ds.url.config,
          OSTRAKIT_TEST_API_BASE: ds.url.backend,
          OSTRAKIT_TEST_DOWNLOAD_BASE: ds.url.download,
          OSTRAKIT_TEST_SCRIPT: pageScript(view, theme, view === 'login' ? null : session),
        },
      });
      try {
        const wid = await findWindow({ pid: shell.proc.pid, display: x.display });
        const file = path.join(artifactsDir, `window-${view}-${theme}.png`);
        await shell.waitEvent('dom-ready view-ready', 60000);
        let last = null;
        await waitFor(`the ${view} view in the ${theme} theme`, async () => {
          last = await tone(await screenshot(wid, file, x.display));
          return last.spread > 10 && looks[theme](last);
        }, { timeout: 30000, every: 500 }).catch(() => {
          throw new Error(`the ${view} view never showed the ${theme} theme (mean ${last?.mean}, spread ${last?.spread})`);
        });
        await sleep(1500);
        await screenshot(wid, file, x.display);
        console.log(path.relative(repoRoot, file));
        if (readme && view !== 'kaiqu') {
          const small = path.join(readmeDir, `${view}-${theme}.png`);
          await run('convert', [file, '-resize', '800x', '-strip', '-colors', '256', 'PNG8:' + small]);
          console.log(path.relative(repoRoot, small));
        }
      } finally {
        await shell.stop();
        shell.cleanup();
      }
    }
  }
} finally {
  if (ds) await ds.stop();
  await x.stop();
}
