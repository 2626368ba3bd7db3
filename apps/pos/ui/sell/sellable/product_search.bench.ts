// Product search on a full-size shop: the bench catalogue (36,295 items) attached and 20,000
// store products shaped after it (the catalogue bench store). Each case runs over the committed
// list of texts as cashiers type them (catalog/bench/search_queries.json), or the part of it
// the call is for, round after round, through db_query over the serve host; its figures are p50,
// p95 and max over every run. The two statements that dominate, the store products' search
// condition and the catalogue's full-text query, are also timed alone and replayed raw,
// prepared once, for the ratio of the p95s. Run on a larger shop (QIV_BENCH_CATALOGUE_PRODUCTS),
// each search's time target is twice the 20,000-product one: a search may cost a little more on
// a table ten times the size, and one whose cost grows with the table shows. The common-word case
// runs the texts a shop types key by key (the beginnings of the catalogue's common salts, brands,
// forms and strengths, and two-word texts; common_search_texts.ts), which match hundreds or
// thousands of products, and prints each text's p50 and p95.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { and, asc, eq, isNull } from 'drizzle-orm';
import { describe } from 'vitest';

import { repoRoot } from '../../../../../e2e/host-launcher.mjs';
import { storeFilter, type DomainContext } from '../../data';
import { products } from '../../data/schema';
import { openCatalogueBenchStore } from '../../test_support/bench_store/bench_store';
import { testClock, testContext } from '../../test_support/frame_host';
import { benchListCase, listCase, recordListCases, type ListCase } from '../../test_support/bench_store/page_bench';
import {
  CATALOG_FTS_SQL,
  ftsPrefixQuery,
  productSearchWhere,
  searchCatalog,
  suggestPctCodes,
  type PctProduct,
} from '../../stock';
import { findByBarcode } from './barcode_reads';
import { searchSellable, SELLABLE_MIN_QUERY } from './search_sellable';
import { assertSameSearchAnswers } from '../../test_support/bench_store/plain_search_forms';
import { commonSearchTexts } from '../../test_support/bench_store/common_search_texts';

type QueryKind = 'prefix' | 'nameStrength' | 'salt' | 'maker' | 'typo' | 'nothing' | 'storeBarcode' | 'catalogueBarcode' | 'punctuation';

const { queries } = JSON.parse(readFileSync(join(repoRoot, 'catalog', 'bench', 'search_queries.json'), 'utf8')) as {
  queries: { text: string; kind: QueryKind }[];
};
const texts = queries.map((q) => q.text);
const textsOf = (...kinds: QueryKind[]) => queries.filter((q) => kinds.includes(q.kind)).map((q) => q.text);

const store = await openCatalogueBenchStore();

// A text shorter than the search's least answers at once, reading nothing: it is listed, not timed.
const commonTexts = await commonSearchTexts(store.context());
const commonRead = commonTexts.filter((text) => text.trim().length >= SELLABLE_MIN_QUERY);
console.log(
  `common words: ${commonTexts.length} texts, ${commonTexts.length - commonRead.length} of one character answered without a read ` +
    `(${commonTexts.filter((text) => !commonRead.includes(text)).join(' ')})`,
);

/** The statement the selling screen's search sends for a text: its products' ids, by name. */
function matchingIds(ctx: DomainContext, text: string) {
  return ctx.db
    .select({ id: products.id })
    .from(products)
    .where(and(storeFilter(products.storeId, ctx.storeId), eq(products.isActive, true), isNull(products.deletedAt), productSearchWhere(ctx, text)))
    .orderBy(asc(products.name), asc(products.id))
    .limit(12)
    .all();
}

/** 5,000 of the store's live products, as the PCT suggestions get them when none has a salt. */
async function saltlessProducts(): Promise<PctProduct[]> {
  const { rows } = await store.context().driver.query(
    'SELECT id, name, strength, dosage_form FROM products WHERE store_id = ? AND deleted_at IS NULL AND is_active = 1 ORDER BY id LIMIT 5000',
    [store.storeId],
    'all',
  );
  return (rows as [string, string, string, string][]).map(([id, name, strength, dosageForm]) => ({
    id,
    name,
    strength,
    dosageForm,
    categoryName: null,
    salts: [],
  }));
}

/** The query plan of each statement a call sends, printed once, so a plan that walks a whole index shows. */
async function printPlans(name: string, run: (ctx: DomainContext) => Promise<unknown>): Promise<void> {
  const ctx = testContext(store.storeId, { wrap: {}, clock: testClock(store.options.now) });
  await run(ctx);
  const lines = [];
  for (const call of ctx.driver.calls) {
    if (call.kind !== 'query') continue;
    const { rows } = await store.context().driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
    lines.push(`${call.sql.slice(0, 60)}…\n    ${(rows as unknown[][]).map((row) => String(row[3])).join('\n    ')}`);
  }
  console.log(`${name}: plan of each query\n  ${lines.join('\n  ')}`);
}

await assertSameSearchAnswers(store.context(), [...texts, ...commonRead], textsOf('storeBarcode', 'catalogueBarcode'));
const [prefix, salt, typo, storeCode] = [textsOf('prefix')[0], textsOf('salt')[0], textsOf('typo')[0], textsOf('storeBarcode')[0]];
for (const text of [prefix, salt, typo]) await printPlans(`searchSellable("${text}")`, (ctx) => searchSellable(ctx, text, 12));
await printPlans(`searchCatalog("${prefix}")`, (ctx) => searchCatalog(ctx, prefix));
await printPlans(`findByBarcode("${storeCode}")`, (ctx) => findByBarcode(ctx, storeCode));
// Two common words together, and a word of two characters: the texts whose reads walk the name order.
for (const text of ['(pvt) ltd', 'te']) {
  await printPlans(`searchSellable("${text}")`, (ctx) => searchSellable(ctx, text, 12));
  await printPlans(`searchCatalog("${text}")`, (ctx) => searchCatalog(ctx, text));
}

const ROUNDS = 3;
const TARGET_SCALE = store.options.sizes.products > 20_000 ? 2 : 1;
const within = (ms: number) => ({ p95Ms: ms * TARGET_SCALE });

const cases: ListCase[] = [
  listCase({ name: 'searchSellable(12)', inputs: texts, run: (ctx, text) => searchSellable(ctx, text, 12), rounds: ROUNDS, label: String, targets: within(30) }),
  listCase({
    name: 'searchSellable(12), common words',
    inputs: commonRead,
    run: (ctx, text) => searchSellable(ctx, text, 12),
    rounds: 5,
    label: String,
    eachInput: true,
    targets: within(30),
  }),
  listCase({
    name: 'findByBarcode',
    inputs: textsOf('storeBarcode', 'catalogueBarcode'),
    run: (ctx, code) => findByBarcode(ctx, code),
    rounds: ROUNDS,
    targets: within(5),
  }),
  listCase({
    name: 'searchSellable(12), typo retry',
    inputs: textsOf('typo'),
    run: (ctx, text) => searchSellable(ctx, text, 12),
    rounds: ROUNDS,
    label: String,
    targets: within(80),
  }),
  listCase({ name: 'searchCatalog', inputs: texts, run: (ctx, text) => searchCatalog(ctx, text), rounds: ROUNDS, label: String, targets: within(30) }),
  listCase({
    name: 'searchCatalog(masterOnly)',
    inputs: texts,
    run: (ctx, text) => searchCatalog(ctx, text, { masterOnly: true }),
    rounds: ROUNDS,
    targets: within(30),
  }),
  listCase({
    name: 'catalogue FTS statement',
    inputs: texts,
    run: (ctx, text) => ctx.driver.query(CATALOG_FTS_SQL, [ftsPrefixQuery(text), 20], 'all'),
    rounds: ROUNDS,
    targets: { p95Ratio: 1.3 },
  }),
  listCase({
    name: 'productSearchWhere statement',
    inputs: texts,
    run: (ctx, text) => matchingIds(ctx, text),
    rounds: ROUNDS,
    label: String,
    targets: { p95Ratio: 1.3 },
  }),
  listCase({
    name: 'suggestPctCodes(5,000 salt-less)',
    inputs: [await saltlessProducts()],
    run: (ctx, list) => suggestPctCodes(ctx, list),
    rounds: ROUNDS,
    targets: { p95Ms: 3_000 },
  }),
];

await recordListCases(store, 'product_search', cases);

describe('product search on the catalogue bench store', () => {
  for (const c of cases) benchListCase(store, c);
});
