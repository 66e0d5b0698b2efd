// The figures of a bench/run.sh run: one JSON object per line (figure, unit,
// ours, peer, peerName, better, goal), each figure once per run of its bench.
import fs from 'node:fs';

export const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Each figure with every value it took, in the order the benches printed them:
// { figure, unit, peerName, goal, ..., ours: [...], peer: [...] }.
export function readFigures(file) {
  const byFigure = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n').filter(Boolean)) {
    const f = JSON.parse(line);
    if (!byFigure.has(f.figure)) byFigure.set(f.figure, { ...f, ours: [], peer: [] });
    byFigure.get(f.figure).ours.push(f.ours);
    if (f.peer != null) byFigure.get(f.figure).peer.push(f.peer);
  }
  return byFigure;
}

// What the table states of a figure: the median of ours, and where there is a
// peer, the peer's median and the ratio of the two.
export function stated(f) {
  const ours = median(f.ours);
  if (!f.peer.length) return { ours };
  const peer = median(f.peer);
  return { ours, peer, ratio: ours / peer };
}
