// The benchmark table: the median of each figure over its runs, and the
// ratio ours / peer of those medians.
//
//   node bench/report.mjs figures.jsonl "machine" runs
import fs from 'node:fs';

const [file, machine, runs] = process.argv.slice(2);
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const byFigure = new Map();
for (const line of fs.readFileSync(file, 'utf8').split('\n').filter(Boolean)) {
  const f = JSON.parse(line);
  if (!byFigure.has(f.figure)) byFigure.set(f.figure, { ...f, ours: [], peer: [] });
  byFigure.get(f.figure).ours.push(f.ours);
  if (f.peer != null) byFigure.get(f.figure).peer.push(f.peer);
}
const num = (v) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2));
// The machine's load over the last 15 minutes, as the run ends: other work on
// the machine slows both sides of a ratio, but not always alike.
const load15 = fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[2];
console.log(`Median of ${runs} runs each, ${new Date().toISOString().slice(0, 10)}, on ${machine}; load average ${load15} over the run's last 15 minutes. Each ratio compares figures of the same run.`);
console.log('');
console.log('| figure | Ostrakit | peer | ratio | goal |');
console.log('|---|---|---|---|---|');
for (const f of byFigure.values()) {
  const ours = median(f.ours);
  // A figure with a goal of its own and no peer (the tool hall's render time)
  // shows no ratio.
  if (!f.peer.length) {
    console.log(`| ${f.figure} | ${num(ours)} ${f.unit} | — | — | ${f.goal} |`);
    continue;
  }
  const peer = median(f.peer);
  console.log(`| ${f.figure} | ${num(ours)} ${f.unit} | ${num(peer)} ${f.unit} (${f.peerName}) | ${(ours / peer).toFixed(3)}× | ${f.goal} |`);
}
