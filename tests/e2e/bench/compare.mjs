// Prints the figures of two bench reports side by side: node compare.mjs <before.txt> <after.txt> [before's name]
import { readFileSync } from 'node:fs';

/** Every figure of a report ("bench: {…}" lines), nested ones as "outer › inner". */
function figures(file) {
  const found = new Map();
  const add = (prefix, value) => {
    if (value !== null && typeof value === 'object') for (const [k, v] of Object.entries(value)) add(prefix ? `${prefix} › ${k}` : k, v);
    else found.set(prefix, value);
  };
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const at = line.indexOf('bench: {');
    if (at >= 0) add('', JSON.parse(line.slice(at + 'bench: '.length)));
  }
  return found;
}

const [beforeFile, afterFile, name = 'before'] = process.argv.slice(2);
const before = figures(beforeFile), after = figures(afterFile);
const rows = [...new Set([...before.keys(), ...after.keys()])].map((k) => [k, String(before.get(k) ?? '—'), String(after.get(k) ?? '—')]);
const widths = [0, 1, 2].map((i) => Math.max(...[['figure', name, 'now'], ...rows].map((r) => r[i].length)));
for (const r of [['figure', name, 'now'], ...rows]) console.log(`${r[0].padEnd(widths[0])} | ${r[1].padStart(widths[1])} | ${r[2].padStart(widths[2])}`);
