// Prints the page benchmarks against their raw replay: each side's p50 and p95, the channel
// ratio (page p50 over replay p50: what the command channel, the page's driver and its mapping
// add to the statements themselves), and each case's targets with whether they are met. A case
// with an in-memory target is then set against its reads timed alone: its p50 less theirs is
// what it does in memory (e.g. pricing a cart after reading it). List cases (one run per input
// of a list, e.g. search texts) get a table of their own: p50, p95 and max over every run, and
// the ratio of the p95s, the replay's statements prepared once. A case with a raw baseline is
// set against the raw p50 of another case's statements (a posting against its plan alone).
// With --floors (sale_commit_bench's figures for one writing case), that case's p50 is printed
// beside the floors measured in the same run: the raw replay, the same plans on a plaintext
// copy, and the fsync floor of the same disk, with the pages each commit writes.
// A read whose raw replay takes under a millisecond (raw p50) is held, in place of its ratio,
// to the page's p95 at most its raw p95 + 2 ms: what is left is the fixed cost of a call through
// the channel, not the read. Those reads make one line of the closing table together: the
// largest page p95 less raw p95 among them, and which ones are over.
// With --figures, every target figure is also appended to FILE as a JSON line for the run's
// closing table (scripts/bench-report.mjs), under --section's name.
//   node page_bench_report.mjs <page figures json> <replay json> [--floors=FILE] [--figures=FILE --section=NAME]
import { appendFileSync, readFileSync } from 'node:fs';

const args = process.argv.slice(2);
const option = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const floorsFile = option('floors');
const figuresFile = option('figures');
const section = option('section') ?? 'page';
/** The whole sale whose plan the floors' case sends. */
const SALE_CASE = 'completeSale(20)';
/** One target figure for the closing table: `target` on the value, or on value/floor with `on: 'ratio'`. */
const figure = (row) => {
  if (figuresFile !== undefined) appendFileSync(figuresFile, `${JSON.stringify({ section, unit: 'ms', ...row })}\n`);
};
const [pageFile, replayFile] = args.filter((a) => !a.startsWith('--'));
if (replayFile === undefined) {
  console.error('usage: page_bench_report.mjs <page figures json> <replay json> [--floors=FILE]');
  process.exit(2);
}
const page = JSON.parse(readFileSync(pageFile, 'utf8')).cases;
const replay = new Map(JSON.parse(readFileSync(replayFile, 'utf8')).cases.map((c) => [c.name, c]));

/** A read this fast (raw p50, ms) is held to raw p95 + FAST_READ_ALLOWANCE_MS at p95, not to a ratio. */
const FAST_READ_MS = 1;
const FAST_READ_ALLOWANCE_MS = 2;
const isFastRead = (raw) => raw !== undefined && raw.p50Ms < FAST_READ_MS;
/** The fast reads met so far: each one's name and page p95 less raw p95. */
const fastReads = new Map();
/** Notes a fast read's p95 against its allowance; answers whether it is within. */
const fastRead = (c, raw) => {
  const over = c.p95Ms - raw.p95Ms;
  fastReads.set(c.name, over);
  return over <= FAST_READ_ALLOWANCE_MS;
};
const FAST_TARGET = `+${FAST_READ_ALLOWANCE_MS} ms p95`;
const ms = (v) => v.toFixed(3).padStart(9);
const cell = (text, width) => String(text).padStart(width);
const verdict = (target, ok) => (target === undefined ? '-' : ok ? 'yes' : 'NO').padStart(4);
let missing = false;
const lists = page.filter((c) => c.maxMs !== undefined);
const singles = page.filter((c) => c.maxMs === undefined);
if (singles.length > 0) {
  console.log(
    `${'case'.padEnd(22)} ${cell('page p50', 9)} ${cell('page p95', 9)} ${cell('raw p50', 9)} ${cell('raw p95', 9)} ` +
      `${cell('ratio', 7)}  ${cell('p95 target', 10)} ${cell('met', 4)}  ${cell('ratio target', 12)} ${cell('met', 4)}`,
  );
}
for (const c of singles) {
  const raw = replay.get(c.name);
  const { p95Ms, channelRatio } = c.targets;
  if (raw === undefined) {
    console.log(`${c.name.padEnd(22)} no replay figures`);
    missing = true;
    if (p95Ms !== undefined) figure({ figure: `${c.name} p95`, value: c.p95Ms, target: p95Ms });
    if (channelRatio !== undefined) figure({ figure: `${c.name} p50 over raw`, missing: 'no replay figures', target: channelRatio, on: 'ratio' });
    continue;
  }
  const ratio = c.p50Ms / raw.p50Ms;
  const fast = channelRatio !== undefined && isFastRead(raw);
  if (p95Ms !== undefined) figure({ figure: `${c.name} p95`, value: c.p95Ms, floor: raw.p95Ms, floorName: 'raw p95', target: p95Ms });
  if (channelRatio !== undefined && !fast) figure({ figure: `${c.name} p50`, value: c.p50Ms, floor: raw.p50Ms, floorName: 'raw p50', target: channelRatio, on: 'ratio' });
  console.log(
    `${c.name.padEnd(22)} ${ms(c.p50Ms)} ${ms(c.p95Ms)} ${ms(raw.p50Ms)} ${ms(raw.p95Ms)} ${cell(`${ratio.toFixed(2)}x`, 7)}  ` +
      `${cell(p95Ms === undefined ? '-' : `${p95Ms} ms`, 10)} ${verdict(p95Ms, c.p95Ms <= p95Ms)}  ` +
      (fast
        ? `${cell(FAST_TARGET, 12)} ${verdict(FAST_TARGET, fastRead(c, raw))}`
        : `${cell(channelRatio === undefined ? '-' : `${channelRatio}x`, 12)} ${verdict(channelRatio, ratio <= channelRatio)}`),
  );
}
if (singles.length > 0) console.log('(milliseconds; ratio = page p50 / raw p50: what the channel, the driver and the mapping add)');

if (lists.length > 0) {
  const width = Math.max(22, ...lists.map((c) => c.name.length));
  console.log(
    `\n${'list case'.padEnd(width)} ${cell('runs', 5)} ${cell('page p50', 9)} ${cell('page p95', 9)} ${cell('page max', 9)} ` +
      `${cell('raw p50', 9)} ${cell('raw p95', 9)} ${cell('raw max', 9)} ${cell('p95 ratio', 9)}  ${cell('p95 target', 10)} ${cell('met', 4)}  ` +
      `${cell('ratio target', 12)} ${cell('met', 4)}`,
  );
  for (const c of lists) {
    const raw = replay.get(c.name);
    const { p95Ms, p95Ratio } = c.targets;
    const ratio = raw === undefined ? undefined : c.p95Ms / raw.p95Ms;
    if (raw === undefined && p95Ratio !== undefined) missing = true;
    const floor = raw === undefined ? {} : { floor: raw.p95Ms, floorName: 'raw p95' };
    const fast = p95Ratio !== undefined && isFastRead(raw);
    if (p95Ms !== undefined) figure({ figure: `${c.name} p95`, value: c.p95Ms, ...floor, target: p95Ms });
    if (p95Ratio !== undefined && !fast) {
      figure(raw === undefined ? { figure: `${c.name} p95 over raw`, missing: 'no replay figures', target: p95Ratio, on: 'ratio' } : { figure: `${c.name} p95`, value: c.p95Ms, ...floor, target: p95Ratio, on: 'ratio' });
    }
    console.log(
      `${c.name.padEnd(width)} ${cell(c.runs, 5)} ${ms(c.p50Ms)} ${ms(c.p95Ms)} ${ms(c.maxMs)} ` +
        (raw === undefined ? `${cell('-', 9)} ${cell('-', 9)} ${cell('-', 9)} ${cell('-', 9)}  ` : `${ms(raw.p50Ms)} ${ms(raw.p95Ms)} ${ms(raw.maxMs)} ${cell(`${ratio.toFixed(2)}x`, 9)}  `) +
        `${cell(p95Ms === undefined ? '-' : `${p95Ms} ms`, 10)} ${verdict(p95Ms, c.p95Ms <= p95Ms)}  ` +
        (fast
          ? `${cell(FAST_TARGET, 12)} ${verdict(FAST_TARGET, fastRead(c, raw))}`
          : `${cell(p95Ratio === undefined ? '-' : `${p95Ratio}x`, 12)} ${verdict(p95Ratio, ratio !== undefined && ratio <= p95Ratio)}`),
    );
  }
  console.log('(milliseconds over every run of the list, warm; p95 ratio = page p95 / raw p95, statements prepared once)');
}

const byName = new Map(page.map((c) => [c.name, c]));
const inMemory = page.filter((c) => c.targets.inMemory !== undefined);
if (inMemory.length > 0) {
  console.log(
    `\n${'case'.padEnd(22)} ${cell('in memory', 9)} ${cell('reads p50', 9)} ${cell('reads raw', 9)} ${cell('ratio', 7)}  ${cell('target', 7)} ${cell('met', 4)}`,
  );
  for (const c of inMemory) {
    const { reads, ratio: target } = c.targets.inMemory;
    const r = byName.get(reads);
    if (r === undefined) {
      console.log(`${c.name.padEnd(22)} no figures for ${reads}`);
      figure({ figure: `${c.name} in memory`, missing: `no figures for ${reads}`, target, on: 'ratio' });
      missing = true;
      continue;
    }
    const own = c.p50Ms - r.p50Ms;
    const ratio = own / r.p50Ms;
    figure({ figure: `${c.name} in memory (p50 less its reads)`, value: own, floor: r.p50Ms, floorName: 'its reads p50', target, on: 'ratio' });
    const raw = replay.get(reads);
    console.log(
      `${c.name.padEnd(22)} ${ms(own)} ${ms(r.p50Ms)} ${raw === undefined ? cell('-', 9) : ms(raw.p50Ms)} ${cell(`${ratio.toFixed(2)}x`, 7)}  ` +
        `${cell(`${target}x`, 7)} ${verdict(target, ratio <= target)}`,
    );
  }
  console.log('(in memory = the case p50 less the p50 of its reads alone through the channel; ratio = in memory / reads p50)');
}
const p95Cases = page.filter((c) => c.targets.p95Ratio !== undefined && replay.has(c.name));
if (p95Cases.length > 0) {
  console.log(`\n${'case'.padEnd(22)} ${cell('page p95', 9)} ${cell('raw p95', 9)} ${cell('p95 ratio', 9)}  ${cell('target', 12)} ${cell('met', 4)}`);
  for (const c of p95Cases) {
    const raw = replay.get(c.name);
    const ratio = c.p95Ms / raw.p95Ms;
    const target = c.targets.p95Ratio;
    const fast = isFastRead(raw);
    if (c.maxMs === undefined && !fast) figure({ figure: `${c.name} p95`, value: c.p95Ms, floor: raw.p95Ms, floorName: 'raw p95', target, on: 'ratio' });
    console.log(
      `${c.name.padEnd(22)} ${ms(c.p95Ms)} ${ms(raw.p95Ms)} ${cell(`${ratio.toFixed(2)}x`, 9)}  ` +
        (fast ? `${cell(FAST_TARGET, 12)} ${verdict(FAST_TARGET, fastRead(c, raw))}` : `${cell(`${target}x`, 12)} ${verdict(target, ratio <= target)}`),
    );
  }
  console.log('(p95 ratio = page p95 / raw p95)');
}
const baselined = page.filter((c) => c.targets.rawBaseline !== undefined);
if (baselined.length > 0) {
  const width = Math.max(22, ...baselined.map((c) => c.targets.rawBaseline.case.length));
  console.log(`\n${'case'.padEnd(22)} ${cell('page p50', 9)} ${'baseline'.padEnd(width)} ${cell('raw p50', 9)} ${cell('ratio', 7)}  ${cell('target', 7)} ${cell('met', 4)}`);
  for (const c of baselined) {
    const { case: name, ratio: target } = c.targets.rawBaseline;
    const raw = replay.get(name);
    if (raw === undefined) {
      console.log(`${c.name.padEnd(22)} no replay figures for ${name}`);
      figure({ figure: `${c.name} p50 over ${name}`, missing: 'no replay figures', target, on: 'ratio' });
      missing = true;
      continue;
    }
    const ratio = c.p50Ms / raw.p50Ms;
    figure({ figure: `${c.name} p50`, value: c.p50Ms, floor: raw.p50Ms, floorName: `raw p50 of ${name}`, target, on: 'ratio' });
    console.log(
      `${c.name.padEnd(22)} ${ms(c.p50Ms)} ${name.padEnd(width)} ${ms(raw.p50Ms)} ${cell(`${ratio.toFixed(2)}x`, 7)}  ${cell(`${target}x`, 7)} ${verdict(target, ratio <= target)}`,
    );
  }
  console.log('(ratio = page p50 / the raw p50 of the baseline case\'s statements)');
}
if (floorsFile !== undefined) {
  const f = JSON.parse(readFileSync(floorsFile, 'utf8'));
  const c = page.find((p) => p.name === f.case);
  const raw = replay.get(f.case);
  if (c === undefined || raw === undefined) {
    console.log(`\n${f.case}: no page or replay figures to set against its floors`);
    missing = true;
  } else {
    console.log(`\n${f.case}: ${f.plans} plans of ${f.steps} steps, p50 beside its floors of this run`);
    console.log(`  ${'side'.padEnd(46)} ${cell('p50 ms', 9)} ${cell('page/side', 9)} ${cell('/fsync', 7)}`);
    const line = (what, p50) =>
      console.log(`  ${what.padEnd(46)} ${ms(p50)} ${cell(`${(c.p50Ms / p50).toFixed(2)}x`, 9)} ${cell(`${(p50 / f.fsyncP50Ms).toFixed(1)}x`, 7)}`);
    line('through db_batch (the page, serve host)', c.p50Ms);
    line('db_batch in process (encrypted copy)', f.commandP50Ms);
    line('floor: raw replay (the store)', raw.p50Ms);
    line('raw (encrypted copy)', f.rawP50Ms);
    line('floor: raw, plaintext copy (same library)', f.plainP50Ms);
    line('floor: fsync (4 KiB write + fdatasync)', f.fsyncP50Ms);
    console.log(`  pages written per commit: ${f.pagesPerCommit} (plaintext copy ${f.plainPagesPerCommit})`);
    figure({ figure: `${f.case}: raw commit p50 (encrypted copy)`, value: f.rawP50Ms, floor: f.fsyncP50Ms, floorName: 'fsync' });
  }
  // The whole sale beside its own commit: what the sale costs beyond the plan it sends (its
  // reads, checks and pricing), each percentile of the whole less the same of the plan alone.
  const whole = page.find((p) => p.name === SALE_CASE);
  if (c !== undefined && whole !== undefined) {
    const beyond = { p50: whole.p50Ms - c.p50Ms, p95: whole.p95Ms - c.p95Ms };
    console.log(`\n${SALE_CASE} beyond its commit (${f.case}): p50 ${beyond.p50.toFixed(1)} ms, p95 ${beyond.p95.toFixed(1)} ms; fsync floor ${f.fsyncP50Ms.toFixed(2)} ms; target p95 40 ms`);
    figure({ figure: `${SALE_CASE} beyond its commit p95`, value: beyond.p95, floor: f.fsyncP50Ms, floorName: 'fsync p50', target: 40 });
  }
}
if (fastReads.size > 0) {
  const over = [...fastReads].filter(([, by]) => by > FAST_READ_ALLOWANCE_MS).sort((a, b) => b[1] - a[1]);
  const worst = Math.max(...fastReads.values());
  const names = over.length === 0 ? 'none' : over.map(([name, by]) => `${name} ${by.toFixed(2)}`).join(', ');
  console.log(`\nreads under ${FAST_READ_MS} ms raw: ${fastReads.size}; page p95 less raw p95 at most ${worst.toFixed(3)} ms (target ${FAST_READ_ALLOWANCE_MS} ms); over it: ${names}`);
  figure({
    figure: `${fastReads.size} reads under ${FAST_READ_MS} ms raw, the largest page p95 less raw p95 (over ${FAST_READ_ALLOWANCE_MS} ms: ${names})`,
    value: worst,
    target: FAST_READ_ALLOWANCE_MS,
  });
}
if (missing) process.exit(1);
