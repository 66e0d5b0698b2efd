// After the full test run: reads every log and file the shells and the C++
// tests wrote and fails when one holds a secret — a password the tests typed,
// a session token the page was given, the per-start key, a tool's arguments —
// or anything shaped like one (a JSON password member with a value, a bearer
// token).
//
//   node scripts/scan-secrets.mjs SANDBOXES [FOLDER...]
//
// SANDBOXES is the folder the shell tests kept their sandboxes in
// (OSTRAKIT_KEEP_SANDBOXES); each may list the per-start keys its shells got
// in test-keys.txt. In each FOLDER the log files (*.log) are scanned: the
// logs the C++ tests' shell code wrote beside the test programs. The web engine's own storage under
// a sandbox (local storage, caches) is not the shell's writing: the page keeps
// its session there by design. It is read only to learn the tokens the page
// held, which must then appear nowhere else.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const [sandboxes, ...logFolders] = process.argv.slice(2);
if (!sandboxes) { console.error('usage: node scripts/scan-secrets.mjs SANDBOXES [FOLDER...]'); process.exit(2); }

// Secrets every test shares: the passwords and tool arguments they use.
const shared = fs.readFileSync(path.join(root, 'tests/fixtures/secrets.txt'), 'utf8')
  .split('\n').filter((l) => l && !l.startsWith('#'));
const shapes = [
  [/"password"\s*:\s*"[^"]+"/, 'a JSON password member with a value'],
  [/\bBearer\s+[A-Za-z0-9._~+/=-]{6,}/, 'a bearer token'],
];
// The web engine's folders inside a sandbox's home (named after the program).
const engineDirs = ['.local/share/ostrakit', '.cache'];

function* files(dir) {
  let entries = [];
  try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return; }
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) yield* files(p);
    else if (e.isFile()) yield p;
  }
}

// The values the page stored under ostra_token in the web engine's local
// storage (SQLite; values are UTF-16 text).
function pageTokens(home) {
  const out = [];
  for (const f of files(path.join(home, '.local/share/ostrakit/localstorage'))) {
    if (!f.endsWith('.localstorage')) continue;
    try {
      const hex = execFileSync('sqlite3', ['-readonly', f, "SELECT hex(value) FROM ItemTable WHERE key LIKE '%token%'"],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      for (const h of hex.split('\n').filter(Boolean)) {
        const t = Buffer.from(h, 'hex').toString('utf16le');
        if (t.length >= 6) out.push(t);
      }
    } catch { /* a database still locked or half written: nothing to learn */ }
  }
  return out;
}

const findings = [];
let scanned = 0;
function scan(file, secrets, label) {
  let data;
  try { data = fs.readFileSync(file); } catch { return; }
  scanned++;
  const texts = [data.toString('utf8'), data.toString('utf16le')];
  for (const s of secrets)
    if (texts.some((t) => t.includes(s))) findings.push(`${label}: ${file}: holds the secret ${JSON.stringify(s)}`);
  for (const [re, what] of shapes)
    if (re.test(texts[0])) findings.push(`${label}: ${file}: holds ${what}: ${texts[0].match(re)[0]}`);
}

let boxes = 0;
for (const e of fs.existsSync(sandboxes) ? fs.readdirSync(sandboxes, { withFileTypes: true }) : []) {
  if (!e.isDirectory()) continue;
  boxes++;
  const box = path.join(sandboxes, e.name);
  const keysFile = path.join(box, 'test-keys.txt');
  const keys = fs.existsSync(keysFile) ? fs.readFileSync(keysFile, 'utf8').split('\n').filter(Boolean) : [];
  const secrets = [...shared, ...keys, ...pageTokens(path.join(box, 'home'))];
  const skip = [keysFile, ...engineDirs.map((d) => path.join(box, 'home', d) + path.sep)];
  for (const f of files(box)) {
    if (skip.some((s) => f === s || f.startsWith(s))) continue;
    // The test tool's own record of the arguments it was started with
    // (devserver/testtool): the launch tests pass the stored login on purpose.
    if (f.endsWith('.runs')) continue;
    scan(f, secrets, e.name);
  }
}
for (const folder of logFolders)
  for (const e of fs.existsSync(folder) ? fs.readdirSync(folder, { withFileTypes: true }) : [])
    if (e.isFile() && e.name.endsWith('.log')) scan(path.join(folder, e.name), shared, 'logs');

for (const f of findings) console.log(`secrets: ${f}`);
console.log(`secrets: ${scanned} files of ${boxes} shell sandboxes and ${logFolders.length} log folders scanned, ${findings.length} findings`);
process.exit(findings.length ? 1 : 0);
