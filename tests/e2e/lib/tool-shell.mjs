// Scripted answers of the shell's tool routes for page tests, installed with Playwright's
// request interception, so the same tests run on the shell's stand-in and on the real
// shell: /app/tool/check, /app/dlconf, /app/tool/download, /app/tool/dlprogress,
// /app/tool/dlcancel, /app/tool/verify, /app/tool/uninstall, /app/tool/reveal and
// /app/tool/launch. A cancel makes the next poll report the download cancelled. A download plays a list of progress replies, one per poll; the last
// one stays. A download that ends done puts its file in place (the check finds it).

const json = (route, value) => route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(value) + '\n' });

export const PROGRESS = {
  accepted: { known: true, downloading: true, phase: '', percent: 0, total: 0, written: 0, done: false, error: '' },
  direct: { known: true, downloading: true, phase: 'direct', percent: 0, total: 0, written: 0, done: false, error: '' },
  proxy: { known: true, downloading: true, phase: 'proxy', percent: 0, total: 0, written: 0, done: false, error: '' },
  data: (written, total) => ({ known: true, downloading: true, phase: 'data', percent: total > 0 ? Math.floor((written * 100) / total) : 0, total, written, done: false, error: '' }),
  done: { known: true, downloading: false, phase: 'data', percent: 100, total: 100, written: 100, done: true, error: '' },
  cancelled: { known: true, downloading: false, phase: 'data', percent: 10, total: 100, written: 10, done: false, error: '已取消下载', cancelled: true },
  failed: (error) => ({ known: true, downloading: false, phase: 'direct', percent: 0, total: 0, written: 0, done: false, error }),
};

export async function scriptToolRoutes(page, { installed = [], policies = {} } = {}) {
  const s = {
    installed: new Set(installed), // "install_dir/exe" of every file in place
    policies: { ...policies },     // conf name -> policy text; a missing one answers 502
    checks: [],
    downloads: [],                 // bodies of /app/tool/download
    launches: [],                  // bodies of /app/tool/launch
    // (body) -> reply of /app/tool/download; default: accepted
    onDownload: () => ({ ok: true }),
    // (body) -> list of progress replies for the download; default: connect, half, done
    plan: () => [PROGRESS.accepted, PROGRESS.data(50, 100), PROGRESS.done],
    // (body) -> reply of /app/tool/launch
    onLaunch: () => ({ msg: '已启动', ok: true }),
    // (body) -> reply of /app/tool/verify; default: every file as listed
    onVerify: () => ({ ok: true, listed: true, needed: false, damaged: [], count: 0 }),
    // (body) -> reply of /app/tool/uninstall; default: removed, nothing left
    onUninstall: () => ({ ok: true, listed: true, removed: 1, shared: 0, left: [], left_count: 0 }),
    cancels: [],                   // tool keys of /app/tool/dlcancel
    verifies: [],                  // bodies of /app/tool/verify
    uninstalls: [],                // bodies of /app/tool/uninstall
    reveals: [],                   // bodies of /app/tool/reveal
    queues: new Map(),
  };
  await page.route('**/app/tool/check?*', (route) => {
    const u = new URL(route.request().url());
    const file = u.searchParams.get('dir') + '/' + u.searchParams.get('exe');
    s.checks.push(file);
    return json(route, { installed: s.installed.has(file) });
  });
  await page.route('**/app/dlconf?*', (route) => {
    const name = new URL(route.request().url()).searchParams.get('name');
    if (!Object.prototype.hasOwnProperty.call(s.policies, name)) {
      return route.fulfill({ status: 502, contentType: 'text/plain; charset=utf-8', body: '官网配置读取失败\n' });
    }
    return route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: s.policies[name] });
  });
  await page.route('**/app/tool/download', (route) => {
    const body = JSON.parse(route.request().postData());
    s.downloads.push(body);
    const reply = s.onDownload(body);
    if (reply && reply.ok === true) s.queues.set(body.tool_key, { body, list: [...s.plan(body)] });
    return json(route, reply);
  });
  await page.route('**/app/tool/dlprogress?*', (route) => {
    const key = new URL(route.request().url()).searchParams.get('tool_key');
    const q = s.queues.get(key);
    if (!q) return json(route, { known: false });
    const p = q.list.length > 1 ? q.list.shift() : q.list[0];
    if (p.done) s.installed.add(q.body.install_dir + '/' + q.body.exe_path);
    return json(route, p);
  });
  await page.route('**/app/tool/dlcancel?*', (route) => {
    const key = new URL(route.request().url()).searchParams.get('tool_key');
    s.cancels.push(key);
    const q = s.queues.get(key);
    if (!q) return json(route, { ok: false, msg: '没有正在进行的下载' });
    q.list = [PROGRESS.cancelled];
    return json(route, { ok: true });
  });
  await page.route('**/app/tool/verify', (route) => {
    const body = JSON.parse(route.request().postData());
    s.verifies.push(body);
    return json(route, s.onVerify(body));
  });
  await page.route('**/app/tool/uninstall', (route) => {
    const body = JSON.parse(route.request().postData());
    s.uninstalls.push(body);
    const reply = s.onUninstall(body);
    if (reply && reply.ok === true) {
      for (const f of [...s.installed]) if (f.startsWith(body.install_dir + '/')) s.installed.delete(f);
    }
    return json(route, reply);
  });
  await page.route('**/app/tool/reveal', (route) => {
    const body = JSON.parse(route.request().postData());
    s.reveals.push(body);
    return json(route, { ok: true, path: '/shell/' + body.install_dir + '/' + body.exe_path });
  });
  await page.route('**/app/tool/launch', (route) => {
    const body = JSON.parse(route.request().postData());
    s.launches.push(body);
    return json(route, s.onLaunch(body));
  });
  return s;
}

// Records every text the element with this id shows, from now on, into window.__texts[id].
export function recordTexts(page, id) {
  return page.evaluate((elId) => {
    window.__texts = window.__texts || {};
    const list = (window.__texts[elId] = []);
    const el = document.getElementById(elId);
    list.push(el.textContent);
    new MutationObserver(() => {
      if (list[list.length - 1] !== el.textContent) list.push(el.textContent);
    }).observe(el, { childList: true, characterData: true, subtree: true });
  }, id);
}

export function recordedTexts(page, id) {
  return page.evaluate((elId) => window.__texts[elId], id);
}
