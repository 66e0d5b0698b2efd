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
