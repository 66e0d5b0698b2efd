// A bench's own scheduling group: the bench runs again in a session of its own, which
// the kernel schedules as one group against the other sessions (autogroup), and raises
// that group to nice -20 when the system allows, so a build in another session takes
// turns with what the bench measures far less. Everything the bench starts (a shell, its
// web engine) is in the group too.
//
// `const raised = await ownSchedulingGroup();` at the top of the bench: in the process
// that was started it never returns (that process waits for the one in the new session
// and exits with it); in that one it tells whether the group was raised.
import { spawn } from 'node:child_process';
import fs from 'node:fs';

export async function ownSchedulingGroup() {
  if (process.env.OSTRAKIT_BENCH_GROUP !== String(process.ppid)) {
    const child = spawn(process.execPath, process.argv.slice(1), {
      stdio: 'inherit', detached: true, env: { ...process.env, OSTRAKIT_BENCH_GROUP: String(process.pid) },
    });
    for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => { try { process.kill(-child.pid, sig); } catch {} });
    child.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
    await new Promise(() => {});
  }
  // The group's weight is spread over every core it runs on (up to 13 here), so a
  // milder nice would leave it no heavier on a core than another session with one busy
  // process there.
  try {
    fs.writeFileSync('/proc/self/autogroup', '-20');
    return true;
  } catch {
    return false;
  }
}
