// The configuration, download and site servers against the files they seed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inflateRawSync } from 'node:zlib';
import { startDevserver } from './devserver.mjs';

// Conf names of the tool hall's download sources.
const CONF_NAMES = [
  'ui编辑器', '万能工具', 'mapmake', 'xhtovell', 'Vell版本转换工具', 'wpf', 'makegame', 'mapMir',
  'maptovell', '动作编辑器', '魔法动画编辑器', '素材计算工具', '物品描述编辑器', '素材自动拼接',
  '地图工具简易', 'vell', 'Vell说明书',
];

// Direct and multi-file links: [server, path].
const DIRECT_LINKS = [
  ['site', '/tool/down/爆率调整工具/爆率调整爆率模拟.exe'],
  ['download', '/tooltarrowby/字符查找工具.exe'],
  ['download', '/tooltarrowby/字符替换器.exe'],
  ['download', '/tooltarrowby/批量修改文件名.exe'],
  ['download', '/tooltarrowby/FTP/FTPServer.exe'],
  ['download', '/tooltarrowby/FTP/Config.txt'],
];

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Reads every entry of a zip archive through its central directory and
// checks each entry's CRC-32; returns the entry names.
function zipEntries(buf) {
  const eocd = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(eocd >= 0, 'zip end record');
  const count = buf.readUInt16LE(eocd + 10);
  let p = buf.readUInt32LE(eocd + 16);
  const names = [];
  for (let i = 0; i < count; i++) {
    assert.equal(buf.readUInt32LE(p), 0x02014b50, 'central directory entry');
    const method = buf.readUInt16LE(p + 10);
    const crc = buf.readUInt32LE(p + 16);
    const csize = buf.readUInt32LE(p + 20);
    const nameLen = buf.readUInt16LE(p + 28);
    const extraLen = buf.readUInt16LE(p + 30);
    const commentLen = buf.readUInt16LE(p + 32);
    const local = buf.readUInt32LE(p + 42);
    const name = buf.subarray(p + 46, p + 46 + nameLen).toString('utf8');
    const dataStart = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
    const raw = buf.subarray(dataStart, dataStart + csize);
    const data = method === 8 ? inflateRawSync(raw) : raw;
    assert.equal(crc32(data), crc, `CRC of ${name}`);
    names.push(name);
    p += 46 + nameLen + extraLen + commentLen;
  }
  return names;
}

function confUrl(base, name) {
  return `${base}/Verification/${encodeURIComponent(name)}.txt?t=${Math.floor(Date.now() / 1000)}`;
}

function firstValue(text, key) {
  const m = text.match(new RegExp(`^${key}\\s*=\\s*(\\S+)`, 'm'));
  return m ? m[1] : null;
}

let ds;
before(async () => { ds = await startDevserver(); });
after(async () => { await ds.stop(); });

describe('configuration server', () => {
  test('gm.txt lets the development build start and names the download server', async () => {
    const res = await fetch(`${ds.url.config}/Verification/gm.txt?t=1767052800`);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /^text\/plain/);
    const bytes = Buffer.from(await res.arrayBuffer());
    const expected = `open=20261210\nupdate1=20261210\nupdate2=${ds.url.download}/ostrakit/Ostrakit.exe\n`;
    assert.deepEqual(bytes, Buffer.from(expected, 'utf8'));
  });

  test('a policy text is served byte for byte as stored, whatever the query', async () => {
    const file = path.join(ds.dataDir, 'config', 'Verification', 'wpf.txt');
    const edited = 'update1=9.9 beta\r\n# operators may add comments\r\nupdate2= http://example.invalid/x.zip \r\n';
    writeFileSync(file, edited);
    for (const q of ['', '?t=1', '?t=abc&x=1']) {
      const res = await fetch(`${ds.url.config}/Verification/wpf.txt${q}`);
      assert.equal(res.status, 200);
      assert.deepEqual(Buffer.from(await res.arrayBuffer()), Buffer.from(edited));
    }
  });

  test('unknown texts and paths outside /Verification/ answer 404', async () => {
    for (const p of ['/Verification/none.txt', '/gm.txt', '/Verification/../devserver.sqlite3', '/']) {
      const res = await fetch(`${ds.url.config}${p}`);
      assert.equal(res.status, 404, p);
    }
  });

  test('every conf tool has a policy whose update2 downloads a real file', async () => {
    for (const name of CONF_NAMES.filter((n) => n !== 'wpf')) {
      const res = await fetch(confUrl(ds.url.config, name));
      assert.equal(res.status, 200, name);
      const text = await res.text();
      assert.ok(firstValue(text, 'update1'), `${name}: update1`);
      const link = firstValue(text, 'update2');
      assert.ok(link?.startsWith(`${ds.url.download}/`), `${name}: update2 ${link}`);

      const file = await fetch(link);
      assert.equal(file.status, 200, link);
      const body = Buffer.from(await file.arrayBuffer());
      assert.equal(Number(file.headers.get('content-length')), body.length);
      if (link.endsWith('.zip')) {
        assert.equal(file.headers.get('content-type'), 'application/zip');
        const entries = zipEntries(body);
        assert.ok(entries.some((e) => e.endsWith('.exe')), `${name}: main file in ${entries}`);
      } else {
        assert.ok(link.endsWith('.exe'), link);
        assert.doesNotMatch(file.headers.get('content-type'), /zip/);
        assert.ok(body.length > 0);
      }
    }
  });
});

describe('download server', () => {
  const rel = 'tools/ui_editor-3.2.1.zip';
  let whole;
  before(() => { whole = readFileSync(path.join(ds.dataDir, 'download', rel)); });

  test('Range requests: 206 with Content-Range, or 416 past the end', async () => {
    const size = whole.length;
    const cases = [
      // [Range header, status, expected first byte, last byte]
      [null, 200, 0, size - 1],
      ['bytes=0-', 206, 0, size - 1],
      ['bytes=0-9', 206, 0, 9],
      ['bytes=100-', 206, 100, size - 1],
      ['bytes=-16', 206, size - 16, size - 1],
      ['bytes=10-999999', 206, 10, size - 1],
      [`bytes=${size - 1}-${size - 1}`, 206, size - 1, size - 1],
      [`bytes=${size}-`, 416],
      ['bytes=999999-1000000', 416],
      ['bytes=-0', 416],
    ];
    for (const [range, status, first, last] of cases) {
      const res = await fetch(`${ds.url.download}/${rel}`, { headers: range ? { Range: range } : {} });
      const body = Buffer.from(await res.arrayBuffer());
      assert.equal(res.status, status, String(range));
      if (status === 416) {
        assert.equal(res.headers.get('content-range'), `bytes */${size}`, String(range));
        continue;
      }
      assert.equal(Number(res.headers.get('content-length')), last - first + 1, String(range));
      assert.deepEqual(body, whole.subarray(first, last + 1), String(range));
      assert.equal(res.headers.get('content-range'), status === 206 ? `bytes ${first}-${last}/${size}` : null);
    }
  });

  test('content types by extension and UTF-8 paths', async () => {
    const cases = [
      ['/tooltarrowby/字符查找工具.exe', /^application\/vnd\.microsoft\.portable-executable$/],
      ['/tooltarrowby/FTP/Config.txt', /^text\/plain; charset=utf-8$/],
      [`/${rel}`, /^application\/zip$/],
    ];
    for (const [p, type] of cases) {
      const res = await fetch(`${ds.url.download}${encodeURI(p)}`);
      await res.arrayBuffer();
      assert.equal(res.status, 200, p);
      assert.match(res.headers.get('content-type'), type, p);
    }
  });

  test('direct links of the tool hall are served', async () => {
    for (const [server, p] of DIRECT_LINKS) {
      const res = await fetch(`${ds.url[server]}${encodeURI(p)}`);
      const body = Buffer.from(await res.arrayBuffer());
      assert.equal(res.status, 200, p);
      assert.ok(body.length > 0, p);
    }
  });

  test('nothing outside the download tree is reachable', async () => {
    for (const p of ['/../devserver.sqlite3', '/%2e%2e/devserver.sqlite3', '/tools/..%2f..%2fdevserver.sqlite3', '/missing.zip']) {
      const res = await fetch(`${ds.url.download}${p}`);
      await res.arrayBuffer();
      assert.equal(res.status, 404, p);
    }
  });
});

describe('site server', () => {
  test('each outside site answers a UTF-8 page naming the site and path', async () => {
    const cases = [
      ['/tool/down.html', 'tool', '工具站'],
      ['/tool/jiaocheng.html', 'tool', '工具站'],
      ['/shop/', 'shop', '商城'],
      ['/account/', 'account', '账号平台'],
      ['/engine/log/index.html', 'engine', '引擎官网'],
      ['/ai/', 'ai', 'AI问答站'],
      ['/forum/forum.php?mod=forumdisplay&fid=50', 'forum', '论坛'],
      ['/forum2/material/', 'forum2', '论坛'],
      ['/qq/100000002', 'qq', 'QQ群 100000002 加群页'],
    ];
    for (const [p, site, title] of cases) {
      const res = await fetch(`${ds.url.site}${p}`);
      assert.equal(res.status, 200, p);
      assert.equal(res.headers.get('content-type'), 'text/html; charset=utf-8');
      const html = await res.text();
      assert.ok(html.includes(`data-site="${site}"`), p);
      assert.ok(html.includes(`data-path="${p.replaceAll('&', '&amp;')}"`), p);
      assert.ok(html.includes(title), `${p}: ${title}`);
    }
  });

  test('paths are escaped in the page', async () => {
    const html = await (await fetch(`${ds.url.site}/shop/%3Cscript%3E?q=%22%3E%3Cb%3E`)).text();
    assert.ok(!html.includes('<script>') && !html.includes('"><b>'));
    assert.ok(html.includes('&lt;script&gt;'));
  });

  test('the tool download page links the real files below /tool/down/', async () => {
    const html = await (await fetch(`${ds.url.site}/tool/down.html`)).text();
    assert.ok(html.includes('href="/tool/down/爆率调整工具/爆率调整爆率模拟.exe"'));
  });
});
