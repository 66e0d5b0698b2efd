// Runs the page tests against the real shell (dev build) instead of the
// test stand-in of the local service: starts one shell, points the tests at
// it with its key, and ends it afterwards.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startShell, repoRoot } from '../tests/e2e/lib/shell.mjs';

const files = fs.readdirSync(path.join(repoRoot, 'tests/e2e'))
  .filter((f) => /^page-.*\.test\.mjs$/.test(f)).map((f) => path.join('tests/e2e', f));
const shell = await startShell();
// --test-timeout bounds each test file as a whole: a hang fails in minutes.
const r = spawnSync(process.execPath, ['--test', '--test-concurrency=1', '--test-timeout=600000', ...files], {
  cwd: repoRoot,
  stdio: 'inherit',
  env: {
    ...process.env,
    OSTRAKIT_PAGE_URL: `http://127.0.0.1:${shell.port}/`,
    OSTRAKIT_TEST_KEY: shell.key,
    OSTRAKIT_TEST_API_PORT: '18300', // the dev build's backend address
  },
});
await shell.stop();
if (r.status !== 0) {
  // What the shell logged is gone with its folder; show the end of it first.
  for (const name of ['update_debug.log', 'box_debug.log']) {
    const lines = shell.readLog(name).split('\n').slice(-40).join('\n');
    console.error(`--- the shell's ${name}, last lines ---\n${lines}`);
  }
}
shell.cleanup();
process.exit(r.status ?? 1);
