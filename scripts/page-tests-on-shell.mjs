// Runs the page tests against the real shell (dev build) instead of the
// test stand-in of the local service: starts one shell, points the tests at
// it with its key, and ends it afterwards.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startShell, repoRoot } from '../tests/e2e/lib/shell.mjs';
import { startRelay } from '../tests/e2e/lib/relay.mjs';

const files = fs.readdirSync(path.join(repoRoot, 'tests/e2e'))
  .filter((f) => /^page-.*\.test\.mjs$/.test(f)).map((f) => path.join('tests/e2e', f));
const relay = await startRelay();
const shell = await startShell({ env: { OSTRAKIT_TEST_API_BASE: relay.url } });
// Not spawnSync: the relay answers from this process while the tests run.
// --test-timeout bounds each test file as a whole: a hang fails in minutes.
const child = spawn(process.execPath, ['--test', '--test-concurrency=1', '--test-timeout=600000', ...files], {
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
