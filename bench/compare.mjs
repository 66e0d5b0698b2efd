// Two bench/run.sh runs side by side: for every figure both stated, how far the
// second run's value (ours, the peer's and their ratio) lies from the first's,
// and whether all three lie within 10 %. Figures only one run has are listed
// apart.
//
//   node bench/compare.mjs first.jsonl second.jsonl
import { readFigures, stated } from './lib/figures.mjs';

const [firstFile, secondFile] = process.argv.slice(2);
if (!secondFile) { console.error('usage: node bench/compare.mjs first.jsonl second.jsonl'); process.exit(2); }
const first = readFigures(firstFile), second = readFigures(secondFile);
const num = (v) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(3));
const off = (a, b) => (b - a) / a;
const pct = (d) => `${d >= 0 ? '+' : ''}${(d * 100).toFixed(1)} %`;

let within = 0, outside = 0;
console.log('| figure | stated | first run | second run | change |');
console.log('|---|---|---|---|---|');
for (const [name, f1] of first) {
  const f2 = second.get(name);
  if (!f2) continue;
  const a = stated(f1), b = stated(f2);
  let worst = 0;
  for (const key of ['ours', 'peer', 'ratio']) {
    if (a[key] === undefined || b[key] === undefined) continue;
    const d = off(a[key], b[key]);
    if (Math.abs(d) > Math.abs(worst)) worst = d;
    console.log(`| ${key === 'ours' ? name : ''} | ${key} | ${num(a[key])} | ${num(b[key])} | ${pct(d)}${Math.abs(d) > 0.1 ? ' **over 10 %**' : ''} |`);
  }
  if (Math.abs(worst) > 0.1) outside++; else within++;
}
const only = (x, y) => [...x.keys()].filter((k) => !y.has(k));
for (const k of only(first, second)) console.log(`| ${k} | only in the first run | | | |`);
for (const k of only(second, first)) console.log(`| ${k} | only in the second run | | | |`);
console.log('');
console.log(`${within} figures within 10 % of the first run, ${outside} not.`);
