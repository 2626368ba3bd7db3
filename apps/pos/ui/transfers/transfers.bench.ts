// Receiving and the transfers screen on a large store (the bench store: 20,000 products, with
// its transfers section: 200 receipts and 500 inbox items), through db_query and db_batch over
// the serve host, against the replay of what they sent. Matching 300 lines is set beside the one
// read of the store's products it makes; booking 300 lines, half of them new medicines, beside
// its plan replayed raw; the screen's silent refresh beside its four raw reads. The medicines
// the receipts brought in are retired once the file is done, so the store's live products are
// again the ones it was made with when the next file reads them all (the inventory export).
import { afterAll, describe } from 'vitest';

import { sqlStep, type DomainContext } from '../data';
import { openBenchStore } from '../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../test_support/bench_store/page_bench';
import { runSteps, testClock, testContext } from '../test_support/frame_host';
import { incomingPayload, type PayloadLineSeed } from '../test_support/transfer_payloads';
import {
  countTransfers,
  inTransitCost,
  listTransfers,
  loadIncomingRows,
  matchIncomingLines,
  receiveTransfer,
  type IncomingPayload,
  type LineDecision,
  type LineSnapshot,
} from './index';
import { liveProducts } from './receive/store_catalogue';

const LINES = 300;
const BROUGHT_IN = 'Brought-in medicine';
const store = await openBenchStore();
const setup = store.context();

/** Half the lines are medicines the store has (sent in its own units), half medicines it lacks. */
async function transferLines(): Promise<PayloadLineSeed[]> {
  const { rows } = await setup.driver.query(
    `SELECT p.name, p.strength, coalesce(m.name, ''),
            (SELECT json_group_array(json_object('name', u.name, 'factor', u.factor, 'isBase', json(CASE u.is_base WHEN 1 THEN 'true' ELSE 'false' END)))
               FROM product_units u WHERE u.product_id = p.id AND u.deleted_at IS NULL)
       FROM products p LEFT JOIN manufacturers m ON m.id = p.manufacturer_id
      WHERE p.store_id = ? AND p.deleted_at IS NULL ORDER BY p.id LIMIT ?`,
    [store.storeId, LINES / 2],
    'all',
  );
  const known = (rows as [string, string, string, string][]).map(([productName, strength, manufacturerName, unitsJson], i): PayloadLineSeed => {
    const units = JSON.parse(unitsJson) as { name: string; factor: number; isBase: boolean }[];
    const pack = units.reduce((a, b) => (b.factor > a.factor ? b : a));
    return { qtyBase: pack.factor * 3, snapshot: { productName, strength, manufacturerName, units, packUnit: { name: pack.name, factor: pack.factor }, batchNo: `XF${i}` } };
  });
  const fresh = Array.from({ length: LINES / 2 }, (_, i): PayloadLineSeed => ({
    qtyBase: 200,
    snapshot: {
      productName: `${BROUGHT_IN} ${i}`,
      manufacturerName: `Far maker ${i % 20}`,
      generics: [{ name: `Salt ${i % 50}`, strength: '250mg' }],
      barcodes: [{ code: `89600${String(i).padStart(7, '0')}`, unitName: 'Box', unitFactor: 100 }],
      batchNo: `NB${i}`,
    },
  }));
  return [...known, ...fresh];
}

const lines = await transferLines();
const template = incomingPayload(lines);
const owner = { id: String(((await setup.driver.query("SELECT id FROM users WHERE store_id = ? AND role = 'owner' LIMIT 1", [store.storeId], 'get')).rows as unknown[])[0]), role: 'owner' as const, name: 'Owner', username: 'owner', maxDiscountBps: 10_000, canTransfers: true, autoLockMinutes: null, theme: null };

// What matching reads, counted once: the products once for the whole transfer, not per line.
const counted = testContext(store.storeId, { wrap: {}, clock: testClock(store.options.now) });
const proposals = await matchIncomingLines(counted, template);
console.log(`matchIncomingLines(${LINES}): ${counted.driver.counts.query} reads (${proposals.filter((p) => p.kind === 'new-product').length} new, ${proposals.filter((p) => p.kind === 'ambiguous').length} ambiguous)`);

const decisions: Record<string, LineDecision> = Object.fromEntries(
  proposals.map((p) => [p.lineId, p.kind === 'existing-product' && p.unitsCompatible ? { kind: 'existing-product', productId: p.productId, unitId: p.unitId } : { kind: 'new-product' }]),
);
const received = Object.fromEntries(template.lines.map((l) => [l.id, l.qtyBase - (l.qtyBase > 1 ? 1 : 0)]));
let receipts = 0;

/** The line as receipt `tag` brings it: its own batch, and a new medicine's own maker, salts and codes. */
function ownLine(snapshot: LineSnapshot, tag: string): LineSnapshot {
  const own = { ...snapshot, batchNo: `${snapshot.batchNo}-${tag}` };
  if (!snapshot.productName.startsWith(BROUGHT_IN)) return own;
  return {
    ...own,
    productName: `${snapshot.productName} ${tag}`,
    manufacturerName: `${snapshot.manufacturerName} ${tag}`,
    generics: snapshot.generics.map((g) => ({ ...g, name: `${g.name} ${tag}` })),
    barcodes: snapshot.barcodes.map((b) => ({ ...b, code: `8${tag}${b.code.slice(-7)}` })),
  };
}

/**
 * A new transfer of the same lines each run, as a transfer is received once. What one receipt
 * books is never what the next one looks for: the runs recorded for the replay all read the
 * store as it was, and the replay books them one after another.
 */
const fresh = (): IncomingPayload => {
  receipts += 1;
  const tag = String(receipts).padStart(4, '0');
  return {
    ...template,
    id: `bench-transfer-${receipts}-${Date.now()}`,
    lines: template.lines.map((line) => ({ ...line, snapshot: ownLine(line.snapshot, tag) })),
  };
};

const cases: PageCase[] = [
  { name: `matchIncomingLines(${LINES})`, run: (ctx) => matchIncomingLines(ctx, template), targets: { p95Ms: 1_500 } },
  { name: 'transfer products read', run: (ctx) => liveProducts(ctx), targets: {} },
  { name: `receiveTransfer(${LINES}, half new)`, run: (ctx) => receiveTransfer(ctx, owner, fresh(), decisions, received), writes: { recordedRuns: 5 }, targets: { p95Ms: 1_500 } },
  {
    name: 'transfers screen refresh',
    run: (ctx: DomainContext) => Promise.all([listTransfers(ctx, { limit: 50, offset: 0 }), countTransfers(ctx), inTransitCost(ctx), loadIncomingRows(ctx)]),
    targets: { p95Ms: 100, channelRatio: 1.3 },
  },
];

await recordCases(store, 'transfers', cases);

afterAll(async () => {
  const retired = store.context();
  const now = retired.clock.now();
  await runSteps(retired, [
    sqlStep("UPDATE products SET deleted_at = ?, updated_at = ? WHERE store_id = ? AND deleted_at IS NULL AND name LIKE ? || ' %'", [
      now,
      now,
      store.storeId,
      BROUGHT_IN,
    ]),
  ]);
});

describe('receiving and the transfers screen through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
