// The end of a bench run: every target figure the sections wrote, as one table, printed and
// written as Markdown.
//   node scripts/bench-report.mjs <figures folder> <report.md>
//
// A section writes its figures as JSON lines into a file of the folder (`<name>.jsonl`), one
// figure a line:
//   {"section": "page, bench store", "figure": "quoteCart(50) p95", "value": 12.3, "unit": "ms",
//    "floor": 9.8, "floorName": "raw replay p95", "target": 20, "on": "value"}
// `floor` and `floorName` are optional; `target` applies to the value itself (`on` "value", the
// default) or to value/floor (`on` "ratio"); a figure without a target is printed with "-". A
// figure that could not be measured carries `"missing": "why"` in place of its value, and fails.
// A missed target is a verdict, not a failure of the run: the script fails only on input it
// cannot read. The table ends with one line per section: its targets met and missed.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [folder, reportFile] = process.argv.slice(2);
if (reportFile === undefined) {
  console.error('usage: bench-report.mjs <figures folder> <report.md>');
  process.exit(2);
}

const figures = readdirSync(folder)
  .filter((name) => name.endsWith('.jsonl'))
  .sort()
  .flatMap((name) =>
    readFileSync(join(folder, name), 'utf8')
      .split('\n')
      .filter((line) => line.trim() !== '')
      .map((line) => JSON.parse(line)),
  );

const number = (v) => (Math.abs(v) >= 1000 ? v.toFixed(0) : Math.abs(v) >= 10 ? v.toFixed(1) : v.toPrecision(3));
const withUnit = (v, unit) => (unit === undefined || unit === '' ? number(v) : `${number(v)} ${unit}`);

/** The row of one figure: its cells and whether it misses its target. */
function row(f) {
  const floor = f.floor === undefined ? '-' : `${withUnit(f.floor, f.unit)}${f.floorName ? ` (${f.floorName})` : ''}`;
  if (f.missing !== undefined) return { cells: [f.section, f.figure, `missing: ${f.missing}`, floor, '-', targetText(f), 'NO'], missed: true };
  const ratio = f.floor === undefined || f.floor === 0 ? undefined : f.value / f.floor;
  let verdict = '-';
  if (f.target !== undefined) {
    const measured = f.on === 'ratio' ? ratio : f.value;
    verdict = measured === undefined ? 'NO (no floor)' : measured <= f.target ? 'yes' : 'NO';
  }
  return {
    cells: [f.section, f.figure, withUnit(f.value, f.unit), floor, ratio === undefined ? '-' : `${ratio.toFixed(2)}x`, targetText(f), verdict],
    missed: verdict.startsWith('NO'),
  };
}

function targetText(f) {
  if (f.target === undefined) return '-';
  return f.on === 'ratio' ? `≤ ${f.target}x` : `≤ ${withUnit(f.target, f.unit)}`;
}

const header = ['section', 'figure', 'value', 'floor', 'ratio', 'target', 'verdict'];
const rows = figures.map(row);
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r.cells[i]).length)));
const line = (cells) => cells.map((c, i) => String(c).padEnd(widths[i])).join('  ').trimEnd();
console.log(line(header));
for (const r of rows) console.log(line(r.cells));
const missed = rows.filter((r) => r.missed).length;
const summary = `${rows.length} figures, ${rows.filter((r) => r.cells[6] === 'yes').length} targets met, ${missed} missed or missing`;
console.log(summary);
// One line per section, in the order the sections wrote their figures: what a run left to do at a glance.
const sections = [...new Set(rows.map((r) => r.cells[0]))].map((name) => {
  const own = rows.filter((r) => r.cells[0] === name);
  return { name, met: own.filter((r) => r.cells[6] === 'yes').length, missed: own.filter((r) => r.missed).length };
});
const sectionLine = (s) => `${s.name}: ${s.met} met, ${s.missed} missed`;
for (const s of sections) console.log(sectionLine(s));

const cell = (c) => String(c).replaceAll('|', '\\|');
writeFileSync(
  reportFile,
  [
    '# Bench report',
    '',
    `| ${header.join(' | ')} |`,
    `|${header.map(() => '---').join('|')}|`,
    ...rows.map((r) => `| ${r.cells.map(cell).join(' | ')} |`),
    '',
    summary,
    '',
    '| section | targets met | missed |',
    '|---|---|---|',
    ...sections.map((s) => `| ${cell(s.name)} | ${s.met} | ${s.missed} |`),
    '',
  ].join('\n'),
);
