// Prints the boot benchmark's figures (test_support/bench_store/boot_bench.measure.ts) beside their floors:
//
//   node boot_bench_report.mjs <boot figures file> [--figures=FILE]
//
// --figures appends the target figures as JSON lines for the run's closing table
// (scripts/bench-report.mjs).
//
// Targets: the quick check and the balance comparison together at most 1.5 times reading every
// page once through the cipher; the rest of the way from program start to a usable sign-in
// screen at most 0.5 s. No absolute target: the check reads the whole store.
import { appendFileSync, readFileSync } from 'node:fs';

const CHECK_TARGET = 1.5;
const REST_TARGET_MS = 500;

const args = process.argv.slice(2);
const [file] = args.filter((a) => !a.startsWith('--'));
const figuresFile = args.find((a) => a.startsWith('--figures='))?.slice('--figures='.length);
const figure = (row) => {
  if (figuresFile !== undefined) appendFileSync(figuresFile, `${JSON.stringify({ section: 'boot', unit: 'ms', ...row })}\n`);
};
if (!file) {
  console.error('usage: boot_bench_report.mjs <boot figures file>');
  process.exit(2);
}
const stores = JSON.parse(readFileSync(file, 'utf8'));

const ms = (value) => `${value.toFixed(0).padStart(8)} ms`;
const sec = (seconds) => ms(seconds * 1000);
const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
const met = (yes) => (yes ? 'yes' : 'NO');
const count = (n) => n.toLocaleString('en');
const row = (label, ...cells) => console.log(`  ${label.padEnd(58)} ${cells.join('  ')}`);

for (const store of stores) {
  const { options, floors, warm, firstOfDay, firstOfMonth, afterKill } = store;
  const s = options.sizes;
  console.log(
    `store "${store.name}": ${count(s.products)} products, ${options.years ?? 1} year(s), ${count(s.movements)} movements, ` +
      `${count(s.sales ?? 0)} sales (scale ${store.scale}); ${mb(store.sizeBytes)}, ${count(floors.pages)} pages, ${count(floors.freePages)} free`,
  );
  const quickAt = floors.check.findIndex((c) => c.sql === 'PRAGMA quick_check');
  const replay = (i) => floors.check[quickAt + i];
  const plainCheck = (i) => floors.plainCheck[quickAt + i];
  const checkCache = floors.check.find((c) => /^PRAGMA cache_size = -?\d/.test(c.sql))?.sql.slice('PRAGMA cache_size = '.length);
  const inUse = floors.pages - floors.freePages;
  const pages = (n) => `${count(n).padStart(10)} pages read (${(n / inUse).toFixed(2)}x those in use)`;
  const floor = floors.everyPageOnce.seconds * 1000;
  const plain = (plainCheck(0).seconds + plainCheck(1).seconds) * 1000;
  row('every page in use once through the cipher (floor)', ms(floor), pages(floors.everyPageOnce.pagesRead));
  row("quick check, the connection's page cache as it is (raw)", sec(floors.quickCheckDefaultCache.seconds), pages(floors.quickCheckDefaultCache.pagesRead));
  row(`quick check in the boot, cache_size ${checkCache ?? "the connection's"} (raw replay)`, ms(warm.quickCheckMs), sec(replay(0).seconds), pages(replay(0).pagesRead));
  row('balance comparison in the boot (raw replay)', ms(warm.comparisonMs), sec(replay(1).seconds), pages(replay(1).pagesRead));
  // The two run side by side: the time either was under way.
  const check = warm.checkMs;
  const ratio = check / floor;
  row('check together in the boot: ratio to the floor, target, met', ms(check), `${ratio.toFixed(2)}x`, `${CHECK_TARGET}x`, met(ratio <= CHECK_TARGET));
  figure({ figure: `${store.name}: the boot's check`, value: check, floor, floorName: 'every page once', target: CHECK_TARGET, on: 'ratio' });
  row('the same check on an unencrypted copy (second floor)', ms(plain), `check/unencrypted ${(check / plain).toFixed(2)}x`, `every page once there ${sec(floors.plainEveryPageOnce.seconds).trim()}`);
  const raw = (replay(0).seconds + replay(1).seconds) * 1000;
  row('check together, raw replay: ratio to the floor', ms(raw), `${(raw / floor).toFixed(2)}x`);
  // Why the check cannot reach the floor: it reads more pages than there are, and a cache that
  // would keep them costs more than reading them again (the sizes below).
  const checkPages = replay(0).pagesRead + replay(1).pagesRead;
  const perPage = floor / floors.everyPageOnce.pagesRead;
  row(
    "the check's least: its pages read at the floor's time per page",
    ms(checkPages * perPage),
    `${(checkPages / floors.everyPageOnce.pagesRead).toFixed(2)}x the floor's pages`,
    `${((1000 * perPage)).toFixed(1)} us a page`,
  );
  for (const size of floors.checkByCache ?? []) {
    row(
      `  check raw, cache ${size.size}`,
      sec(size.seconds),
      pages(size.pagesRead),
      `cpu user ${sec(size.userSeconds).trim()}, system ${sec(size.systemSeconds).trim()}`,
    );
  }
  const rest = warm.restMs;
  row('rest of the way, start to sign-in usable without the check', ms(rest), `target ${REST_TARGET_MS} ms`, met(rest <= REST_TARGET_MS));
  figure({ figure: `${store.name}: start to sign-in, the check left out`, value: rest, target: REST_TARGET_MS });
  row('  program start to its serve line', ms(warm.serveMs));
  row('  startup (the store opened)', ms(warm.startupMs));
  row('  route decided (from program start)', ms(warm.routedMs), `route ${warm.route}`);
  row(`start to sign-in usable, today's daily present (${firstOfDay === undefined ? 'one start' : 'median'})`, ms(warm.usableMs), `program resident: peak ${mb(warm.peakResidentBytes)}, then ${mb(warm.residentAfterBytes)}`);
  // The first starts and the start after a kill are measured on one store only.
  if (firstOfDay !== undefined) {
    const backupShare = firstOfDay.startupMs - warm.startupMs;
    row('first start of a day: start to sign-in usable', ms(firstOfDay.usableMs), `startup ${ms(firstOfDay.startupMs).trim()}`);
    row('  the daily backup (startup less a later one\'s)', ms(backupShare), `${((100 * backupShare) / firstOfDay.usableMs).toFixed(0)}% of the start`);
    figure({ figure: `${store.name}: first start of a day to sign-in (daily backup ${backupShare.toFixed(0)} ms of it)`, value: firstOfDay.usableMs, floor: warm.usableMs, floorName: 'a later start' });
  }
  if (firstOfMonth !== undefined) {
    const monthShare = firstOfMonth.startupMs - warm.startupMs;
    row('first start of a month: start to sign-in usable', ms(firstOfMonth.usableMs), `startup ${ms(firstOfMonth.startupMs).trim()}`);
    row("  the daily backup and the month's copy (startup less a later one's)", ms(monthShare), `${((100 * monthShare) / firstOfMonth.usableMs).toFixed(0)}% of the start`);
  }
  if (afterKill !== undefined) {
    row(`after a close that left a ${mb(afterKill.walBytes)} log: start to usable`, ms(afterKill.usableMs), `startup ${ms(afterKill.startupMs).trim()}`, `check ${ms(afterKill.checkMs).trim()}`);
    row(`after an orderly close (log left: ${count(afterKill.walAfterClose)} bytes): start to usable`, ms(warm.usableMs), `startup ${ms(warm.startupMs).trim()}`, `check ${ms(check).trim()}`);
  }
  console.log('');
}
console.log('(warm: the median of the starts after an orderly close; "raw": boot_check_bench on a fresh connection, the file in the system cache)');
