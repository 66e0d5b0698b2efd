// Test-only stand-in for the shell's local service: serves the page tree from
// app/shell/ui with the build tokens substituted (js/api.js and js/app.js bundled from
// the modules under src/ by the build's own cmake/bundle-page.mjs, js/qrcode.min.js from
// node_modules, as the embed step does) and answers the
// /app/ routes the page uses in the shell's reply form: status 200, one line of JSON with
// sorted keys and \u003c \u003e \u0026 escapes, then "\n"; 403 {"msg":"拒绝访问","ok":false}
// without the per-start key; foreign Host or Origin refused the same way.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import crypto from 'node:crypto';
import { bundlePage } from '../../../cmake/bundle-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const uiRoot = path.join(repoRoot, 'app/shell/ui');

// Values of the dev preset; the backend base is the test's own fake.
export const DEV_SETTINGS = {
  OSTRAKIT_API_BASE: 'http://127.0.0.1:18300',
  OSTRAKIT_CONF_BASE: 'http://127.0.0.1:18080',
  OSTRAKIT_DOWNLOAD_BASE: 'http://127.0.0.1:18088',
  OSTRAKIT_TOOL_SITE: 'http://127.0.0.1:18090/tool',
  OSTRAKIT_SHOP_URL: 'http://127.0.0.1:18090/shop/',
  OSTRAKIT_REGISTER_URL: 'http://127.0.0.1:18090/account/#/dashboard/register',
  OSTRAKIT_ENGINE_SITE: 'http://127.0.0.1:18090/engine',
  OSTRAKIT_AI_SITE: 'http://127.0.0.1:18090/ai/',
  OSTRAKIT_FORUM_URL: 'http://127.0.0.1:18090/forum',
  OSTRAKIT_FORUM2_URL: 'http://127.0.0.1:18090/forum2',
  OSTRAKIT_ENGINE_QQ1: '100000001',
  OSTRAKIT_ENGINE_QQ1_URL: 'http://127.0.0.1:18090/qq/100000001',
  OSTRAKIT_ENGINE_QQ2: '100000002',
  OSTRAKIT_ENGINE_QQ2_URL: 'http://127.0.0.1:18090/qq/100000002',
  OSTRAKIT_FEEDBACK_QQ: '100000003',
  OSTRAKIT_VERSION: '20261210',
};

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.jpg': 'image/jpeg',
  '.json': 'application/json',
};

// The shell's JSON writer: keys in ascending byte order, <, > and & escaped, no indent.
function sortKeys(v) {
  if (Array.isArray(v)) return v.map(sortKeys);
  if (v && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)))) out[k] = sortKeys(v[k]);
    return out;
  }
  return v;
}
export function shellJSON(value) {
  return JSON.stringify(sortKeys(value)).replace(/[<>&]/g, (c) => '\\u00' + c.charCodeAt(0).toString(16)) + '\n';
}

function substitute(text, settings) {
  return text.replace(/@(OSTRAKIT_[A-Z0-9_]+)@/g, (m, name) => (name in settings ? settings[name] : m));
}

// The page files as the shell embeds them: path (without leading "/") -> Buffer.
export async function buildPageTree(settings) {
  const files = new Map();
  async function walk(dir, rel) {
    for (const ent of await fs.readdir(dir, { withFileTypes: true })) {
      const r = rel ? rel + '/' + ent.name : ent.name;
      if (r === 'src') continue; // the modules: bundled below
      const full = path.join(dir, ent.name);
      if (ent.isDirectory()) await walk(full, r);
      else files.set(r, await fs.readFile(full));
    }
  }
  await walk(uiRoot, '');
  for (const [rel, text] of Object.entries(await bundlePage(path.join(uiRoot, 'src')))) files.set(rel, Buffer.from(text));
  if (!files.has('js/qrcode.min.js')) {
    files.set('js/qrcode.min.js', await fs.readFile(path.join(repoRoot, 'node_modules/qrcodejs/qrcode.min.js')));
  }
  for (const [p, buf] of files) {
    if (/\.(html|js|css)$/.test(p)) files.set(p, Buffer.from(substitute(buf.toString('utf8'), settings)));
  }
  return files;
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', () => resolve(''));
  });
}

// Strings anywhere in a decoded value must be well-formed UTF-16: the shell's JSON
// reader refuses an escaped surrogate half without its partner.
function wellFormed(v) {
  if (typeof v === 'string') return v.isWellFormed();
  if (Array.isArray(v)) return v.every(wellFormed);
  if (v && typeof v === 'object') return Object.entries(v).every(([k, x]) => k.isWellFormed() && wellFormed(x));
  return true;
}

function decodeObject(text) {
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) && wellFormed(v) ? v : null;
  } catch {
    return null;
  }
}

// A field of a decoded body must have the expected JSON type when present.
function typed(obj, key, type, dflt) {
  if (!(key in obj) || obj[key] === null) return { ok: true, value: dflt };
  const v = obj[key];
  if (type === 'integer' ? Number.isInteger(v) : typeof v === type) return { ok: true, value: v };
  return { ok: false };
}

export async function startUiServer({ apiBase, key, settings = {}, guid = 'f3a1c2d4-5b6e-4f70-8a9b-0c1d2e3f4a5b' } = {}) {
  const allSettings = { ...DEV_SETTINGS, ...settings, OSTRAKIT_API_BASE: apiBase };
  const files = await buildPageTree(allSettings);
  const secret = key || crypto.randomBytes(32).toString('hex');
  const svc = {
    cred: null,   // {username, password} held by the stand-in credential store
    jserr: [],    // decoded /app/jserr bodies
    openurl: [],  // addresses asked to be opened
    requests: [], // {method, path, keyOk}
    posters: [],  // {name, bytes}: pictures the page asked to save
    posterReply: null, // when set, /app/poster answers this instead of saving
  };
  let port = 0;

  const routes = {
    '/app/ping': () => ({ ok: true }),
    '/app/version': () => ({ name: 'Ostrakit', version: allSettings.OSTRAKIT_VERSION }),
    '/app/dev/guid': () => ({ guid }),
    '/app/win/min': () => ({ ok: true }),
    '/app/win/max': () => ({ ok: true }),
    '/app/win/close': () => ({ ok: true }),
    '/app/win/drag': () => ({ ok: true }),
    '/app/win/resize': () => ({ ok: true }),
    '/app/cred/load': () => (svc.cred ? { username: svc.cred.username, password: svc.cred.password } : { username: '', password: '' }),
    '/app/cred/save': (body) => {
      const b = decodeObject(body);
      if (!b) return { msg: '参数错误', ok: false };
      const u = typed(b, 'username', 'string', '');
      const p = typed(b, 'password', 'string', '');
      const r = typed(b, 'remember', 'boolean', false);
      if (!u.ok || !p.ok || !r.ok) return { msg: '参数错误', ok: false };
      if (!r.value || p.value === '') {
        svc.cred = null;
        return { ok: true };
      }
      svc.cred = { username: u.value, password: p.value };
      return { ok: true };
    },
    '/app/openurl': (body) => {
      const b = decodeObject(body);
      const u = b && typed(b, 'url', 'string', '');
      if (!b || !u.ok || !(u.value.startsWith('http://') || u.value.startsWith('https://'))) return { msg: '参数错误', ok: false };
      svc.openurl.push(u.value);
      return { msg: '已打开', ok: true };
    },
    // The shell's poster save, with its checks; nothing is written to disk.
    '/app/poster': (body) => {
      const b = decodeObject(body);
      const img = b && typed(b, 'image', 'string', '');
      const name = b && typed(b, 'name', 'string', '');
      if (!b || !img.ok || !name.ok) return { msg: '参数错误', ok: false };
      if (svc.posterReply) return svc.posterReply;
      const prefix = 'data:image/png;base64,';
      if (!img.value.startsWith(prefix)) return { msg: '仅支持 PNG 海报', ok: false };
      const b64 = img.value.slice(prefix.length);
      const bytes = /^[A-Za-z0-9+/]*={0,2}$/.test(b64) && b64.length % 4 === 0 ? Buffer.from(b64, 'base64') : null;
      if (!bytes || bytes.length < 100) return { msg: '海报数据无效', ok: false };
      svc.posters.push({ name: name.value, bytes });
      return { msg: '已保存', ok: true, path: '/shell/posters/' + name.value + '.png' };
    },
    '/app/jserr': (body) => {
      const b = decodeObject(body);
      if (!b) return { ok: false };
      const m = typed(b, 'msg', 'string', '');
      const u = typed(b, 'url', 'string', '');
      const l = typed(b, 'line', 'integer', 0);
      if (!m.ok || !u.ok || !l.ok) return { ok: false };
      svc.jserr.push({ msg: m.value, url: u.value, line: l.value });
      return { ok: true };
    },
  };

  const server = http.createServer(async (req, res) => {
    const body = await readBody(req); // refusals come after the body has been read
    const url = new URL(req.url, 'http://127.0.0.1');
    const own = [`127.0.0.1:${port}`, `localhost:${port}`];
    const origin = req.headers.origin;
    const sendJSON = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
      res.end(shellJSON(value));
    };
    const refuse = () => sendJSON(403, { msg: '拒绝访问', ok: false });
    if (!own.includes(req.headers.host) || (origin !== undefined && !own.map((h) => 'http://' + h).includes(origin))) {
      return refuse();
    }
    const handler = Object.prototype.hasOwnProperty.call(routes, url.pathname) ? routes[url.pathname] : null;
    if (handler) {
      const given = String(req.headers['x-ostrakit-key'] || '');
      const keyOk = given.length === secret.length && crypto.timingSafeEqual(Buffer.from(given), Buffer.from(secret));
      svc.requests.push({ method: req.method, path: url.pathname, keyOk });
      if (!keyOk) return refuse();
      return sendJSON(200, handler(body, url));
    }
    // Root route: the embedded files.
    let p = decodeURIComponent(url.pathname).replace(/^\/+/, '');
    if (p === '') p = 'index.html';
    const buf = files.get(p);
    const headers = { 'Cache-Control': 'no-store' };
    if (!buf) {
      res.writeHead(404, { ...headers, 'Content-Type': 'text/plain; charset=utf-8' });
      return res.end('404 page not found\n');
    }
    res.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(p)] || 'application/octet-stream' });
    res.end(buf);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
  return {
    url: `http://127.0.0.1:${port}/`,
    key: secret,
    svc,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
