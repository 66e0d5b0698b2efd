// The benchmark table: the median of each figure over its runs, and the
// ratio ours / peer of those medians.
//
//   node bench/report.mjs figures.jsonl "machine" runs
import fs from 'node:fs';
import { readFigures, stated } from './lib/figures.mjs';

const [file, machine, runs] = process.argv.slice(2);
const byFigure = readFigures(file);
const num = (v) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2));
// The machine's load over the last 15 minutes, as the run ends: other work on
// the machine slows both sides of a ratio, but not always alike.
const load15 = fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[2];
console.log(`Median of ${runs} runs each, ${new Date().toISOString().slice(0, 10)}, on ${machine}; load average ${load15} over the run's last 15 minutes. Each ratio compares figures of the same run.`);
console.log('');
console.log('| figure | Ostrakit | peer | ratio | goal |');
console.log('|---|---|---|---|---|');
for (const f of byFigure.values()) {
  const { ours, peer, ratio } = stated(f);
  // A figure with a goal of its own and no peer (the tool hall's render time)
  // shows no ratio.
  if (peer === undefined) {
    console.log(`| ${f.figure} | ${num(ours)} ${f.unit} | — | — | ${f.goal} |`);
    continue;
  }
  console.log(`| ${f.figure} | ${num(ours)} ${f.unit} | ${num(peer)} ${f.unit} (${f.peerName}) | ${ratio.toFixed(3)}× | ${f.goal} |`);
}
