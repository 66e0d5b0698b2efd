// Runs the page tests against the real shell (dev build) instead of the
// test stand-in of the local service: starts one shell, points the tests at
// it with its key, and ends it afterwards. Arguments name test files (or parts of
// their names) to run only those: `node scripts/page-tests-on-shell.mjs page-tools`;
// arguments that start with "--" go to the test runner (`--test-name-pattern=menu`).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startShell, repoRoot } from '../tests/e2e/lib/shell.mjs';
import { startRelay } from '../tests/e2e/lib/relay.mjs';

const wanted = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const runnerArgs = process.argv.slice(2).filter((a) => a.startsWith('--'));
const files = fs.readdirSync(path.join(repoRoot, 'tests/e2e'))
  .filter((f) => /^page-.*\.test\.mjs$/.test(f))
  .filter((f) => !wanted.length || wanted.some((w) => f.includes(w)))
  .map((f) => path.join('tests/e2e', f));
if (!files.length) {
  console.error(`no page test file matches ${wanted.join(', ')}`);
  process.exit(2);
}
const relay = await startRelay();
const shell = await startShell({ env: { OSTRAKIT_TEST_API_BASE: relay.url } });
// Not spawnSync: the relay answers from this process while the tests run.
// --test-timeout bounds each test file as a whole: a hang fails in minutes.
const child = spawn(process.execPath, ['--test', '--test-concurrency=1', '--test-timeout=600000', ...runnerArgs, ...files], {
  cwd: repoRoot,
  stdio: 'inherit',
  env: {
    ...process.env,
    OSTRAKIT_PAGE_URL: `http://127.0.0.1:${shell.port}/`,
    OSTRAKIT_TEST_KEY: shell.key,
    OSTRAKIT_TEST_API_RELAY: relay.url,
  },
});
const status = await new Promise((resolve) => child.on('exit', (code) => resolve(code)));
await shell.stop();
await relay.close();
if (status !== 0) {
  // What the shell logged is gone with its folder; show the end of it first.
  for (const name of ['update_debug.log', 'box_debug.log']) {
    const lines = shell.readLog(name).split('\n').slice(-40).join('\n');
    console.error(`--- the shell's ${name}, last lines ---\n${lines}`);
  }
}
shell.cleanup();
process.exit(status ?? 1);
