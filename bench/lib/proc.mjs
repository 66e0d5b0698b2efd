// Processes as the kernel lists them under /proc.
import fs from 'node:fs';

// `pid` and every process below it, parents before their children; a process that
// ended while the list was read is left out with what was below it.
export function processTree(pid) {
  const out = [];
  const todo = [pid];
  while (todo.length) {
    const p = todo.shift();
    let kids;
    try { kids = fs.readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').split(' ').filter(Boolean).map(Number); } catch { continue; }
    out.push(p);
    todo.push(...kids);
  }
  return out;
}

const ticksPerSecond = 100; // USER_HZ on Linux

const statTicks = (file) => {
  const s = fs.readFileSync(file, 'utf8');
  const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]); // utime + stime
};

// What the processor time of `pid`'s tree is made of at this moment: per
// process, its clock ticks (which keep the time of its ended threads) and, per
// live thread, its ticks and its exact time on a core in ns (schedstat).
export function cpuSnapshot(pid) {
  const procs = new Map();
  for (const p of processTree(pid)) {
    try {
      const threads = new Map();
      for (const t of fs.readdirSync(`/proc/${p}/task`)) {
        try {
          const ns = Number(fs.readFileSync(`/proc/${p}/task/${t}/schedstat`, 'utf8').split(' ')[0]);
          threads.set(t, { ns, ticks: statTicks(`/proc/${p}/task/${t}/stat`) });
        } catch {} // the thread ended meanwhile
      }
      procs.set(p, { ticks: statTicks(`/proc/${p}/stat`), threads });
    } catch {} // the process ended meanwhile
  }
  return procs;
}

// Processor seconds the tree used between two snapshots. The time of threads
// alive at the end is exact; a thread that ended in between is counted from
// its process's clock ticks (10 ms steps), which are all that is left of it.
export function cpuSecondsBetween(a, b) {
  let ns = 0, endedTicks = 0;
  for (const [p, now] of b) {
    const was = a.get(p);
    let liveTicks = 0;
    for (const [t, th] of now.threads) {
      const before = was?.threads.get(t);
      ns += th.ns - (before?.ns ?? 0);
      liveTicks += th.ticks - (before?.ticks ?? 0);
    }
    if (was) endedTicks += Math.max(0, now.ticks - was.ticks - liveTicks);
  }
  return ns / 1e9 + endedTicks / ticksPerSecond;
}
