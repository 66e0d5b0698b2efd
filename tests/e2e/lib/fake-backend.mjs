// A small backend for page tests: the envelope protocol over node:http with CORS for the
// page's loopback origin, a couple of accounts, bearer tokens, and per-test overrides of
// any route. Every request is logged with its headers and decoded body.
import http from 'node:http';
import crypto from 'node:crypto';

export const ACCOUNTS = {
  alice: { password: 'secret', user: { username: 'alice', is_admin: false, invite_prompt_off: 0 } },
  root: { password: 'toor', user: { username: 'root', is_admin: true, invite_prompt_off: 1 } },
};

function ok(data, msg = '') {
  return { status: 200, json: { code: 0, msg, data } };
}
function fail(status, code, msg) {
  return { status, json: { code, msg, data: null } };
}

export async function startFakeBackend({ port = 0 } = {}) {
  const log = [];
  const sessions = new Map(); // token -> username
  // "METHOD /path" -> handler(req) => reply: {status, json} | {status, raw, contentType}
  // | {manual(res, headers)} to write the answer itself | 'hang' to never answer.
  let overrides = new Map();
  const hanging = new Set();

  function userOf(req) {
    const auth = req.headers.authorization || '';
    const m = /^Bearer (.+)$/.exec(auth);
    return m && sessions.has(m[1]) ? sessions.get(m[1]) : null;
  }

  const defaults = {
    'POST /api/auth/login': (req) => {
      const b = req.body || {};
      const acc = ACCOUNTS[b.username];
      if (!acc || acc.password !== b.password) return fail(401, 1001, '账号或密码错误');
      const token = crypto.randomBytes(16).toString('hex');
      sessions.set(token, b.username);
      return ok({ token, ...acc.user }, '登录成功,欢迎回来');
    },
    'GET /api/me': (req) => {
      const u = userOf(req);
      return u ? ok({ ...(ACCOUNTS[u] ? ACCOUNTS[u].user : { username: u }) }) : fail(401, 401, '登录已过期,请重新登录');
    },
    'GET /api/points': (req) => {
      const u = userOf(req);
      return u ? ok({ balance: 120, total_earned: 150, total_spent: 30 }) : fail(401, 401, '登录已过期,请重新登录');
    },
    'POST /api/client/heartbeat': (req) => (userOf(req) ? ok(null) : fail(401, 401, '登录已过期,请重新登录')),
    'GET /api/push/latest': (req) => (userOf(req) ? ok(null) : fail(401, 401, '登录已过期,请重新登录')),
    'GET /api/push/list': (req) => (userOf(req) ? ok([]) : fail(401, 401, '登录已过期,请重新登录')),
    'GET /api/redeem/items': (req) => (userOf(req) ? ok([]) : fail(401, 401, '登录已过期,请重新登录')),
    'GET /api/referral/my': (req) => (userOf(req)
      ? ok({ code: 'AB12CD', invitee_count: 0, total_points: 0, register_reward: 20, has_inviter: true, invitees: [] })
      : fail(401, 401, '登录已过期,请重新登录')),
    'GET /api/feedback/tools': (req) => (userOf(req) ? ok({ tools: [], votes: {}, my: {} }) : fail(401, 401, '登录已过期,请重新登录')),
    'GET /api/feedback/admin/list': (req) => {
      const u = userOf(req);
      if (!u) return fail(401, 401, '登录已过期,请重新登录');
      return ACCOUNTS[u] && ACCOUNTS[u].user.is_admin ? ok({ list: [] }) : fail(403, 403, '无权访问');
    },
  };

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url, 'http://127.0.0.1');
      const cors = {
        'Access-Control-Allow-Origin': req.headers.origin || '*',
        'Access-Control-Allow-Headers': 'Authorization, Content-Type',
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Access-Control-Max-Age': '600',
        Vary: 'Origin',
      };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors);
        return res.end();
      }
      let body = null;
      if (raw !== '') {
        try { body = JSON.parse(raw); } catch { body = raw; }
      }
      const entry = { method: req.method, path: url.pathname, query: url.search, headers: req.headers, raw, body };
      log.push(entry);
      const name = `${req.method} ${url.pathname}`;
      const handler = overrides.get(name) || defaults[name];
      let reply;
      try {
        reply = handler ? handler(entry) : fail(404, 404, '接口不存在');
      } catch (e) {
        reply = { status: 500, raw: String(e && e.stack), contentType: 'text/plain' };
      }
      if (reply === 'hang') {
        hanging.add(res);
        res.on('close', () => hanging.delete(res));
        return;
      }
      const headers = { ...cors, 'Content-Type': reply.contentType || 'application/json; charset=utf-8' };
      if (reply.manual) {
        hanging.add(res);
        res.on('close', () => hanging.delete(res));
        return reply.manual(res, headers);
      }
      res.writeHead(reply.status || 200, headers);
      res.end(reply.raw !== undefined ? reply.raw : JSON.stringify(reply.json));
    });
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  const actual = server.address().port;

  return {
    url: `http://127.0.0.1:${actual}`,
    log,
    sessions,
    // Replace one route's answer for the rest of the test (until reset).
    on(method, path, handler) {
      overrides.set(`${method} ${path}`, handler);
    },
    // A token the backend accepts, for a session stored before the page starts.
    issueToken(username) {
      const token = crypto.randomBytes(16).toString('hex');
      sessions.set(token, username);
      return token;
    },
    calls(method, path) {
      return log.filter((e) => e.method === method && e.path === path);
    },
    reset() {
      overrides = new Map();
      log.length = 0;
      for (const res of hanging) res.destroy();
    },
    close() {
      for (const res of hanging) res.destroy();
      return new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
    },
  };
}
