// The real shell's /app/poster: the picture lands in the posters folder beside the
// executable under the cleaned name, a second save replaces it, no temporary file is left,
// the file manager is asked to show it, and refusals come back in the reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import zlib from 'node:zlib';
import crypto from 'node:crypto';
import { startShell } from './lib/shell.mjs';

let shell;
before(async () => { shell = await startShell(); });
after(async () => { await shell?.stop(); shell?.cleanup(); });

// A real PNG of w × h pixels of noise (so it does not compress below the route's minimum).
function png(w, h) {
  const crcTable = Array.from({ length: 256 }, (_, n) => { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; return c >>> 0; });
  const crc = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4); c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 2;
  const raw = Buffer.concat(Array.from({ length: h }, () => Buffer.concat([Buffer.from([0]), crypto.randomBytes(w * 3)])));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

async function save(body, method = 'POST') {
  const r = await shell.request('/app/poster', { method, headers: { 'Content-Type': 'application/json' }, body });
  assert.equal(r.status, 200);
  return JSON.parse(r.body.toString('utf8'));
}

test('a poster is saved beside the executable, replaced by a second save, and shown in the file manager', async () => {
  const first = png(40, 30);
  const r1 = await save({ image: 'data:image/png;base64,' + first.toString('base64'), name: 'Ostrakit_邀请码_AB12CD' });
  const want = shell.file('posters/Ostrakit_____AB12CD.png');
  assert.deepEqual(r1, { msg: '已保存', ok: true, path: want });
  assert.deepEqual(fs.readFileSync(want), first);
  assert.equal(fs.statSync(shell.file('posters')).mode & 0o777, 0o755 & ~process.umask());
  await shell.waitEvent('reveal ' + want);

  const second = png(20, 20);
  const r2 = await save({ image: 'data:image/png;base64,' + second.toString('base64'), name: 'Ostrakit_邀请码_AB12CD', extra: 1 });
  assert.deepEqual(r2, r1, 'the same path both times');
  assert.deepEqual(fs.readFileSync(want), second);
  assert.deepEqual(fs.readdirSync(shell.file('posters')), ['Ostrakit_____AB12CD.png'], 'no temporary file left');

  const sneaky = await save({ image: 'data:image/png;base64,' + second.toString('base64'), name: '../../escape' });
  assert.equal(sneaky.path, shell.file('posters/.._.._escape.png'));
});

test('refusals: no body, another type, too little data', async () => {
  const r = await shell.request('/app/poster');
  assert.deepEqual(JSON.parse(r.body.toString('utf8')), { msg: '参数错误', ok: false });
  assert.deepEqual(await save({ image: 'data:image/jpeg;base64,' + png(40, 30).toString('base64') }), { msg: '仅支持 PNG 海报', ok: false });
  assert.deepEqual(await save({ image: 'data:image/png;base64,iVBORw0KGgo=' }), { msg: '海报数据无效', ok: false });
  const denied = await shell.request('/app/poster', { method: 'POST', body: '{}', withKey: false });
  assert.equal(denied.status, 403);
});
