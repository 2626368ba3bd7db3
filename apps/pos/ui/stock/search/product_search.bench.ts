// Product search on a full-size shop: the bench catalogue (36,295 items) attached and 20,000
// store products shaped after it (the catalogue bench store). Each case runs over the committed
// list of texts as cashiers type them (catalog/bench/search_queries.json), round after round,
// through db_query over the serve host; its figures are p50, p95 and max over every run. The
// statements alone are also replayed raw, prepared once, for the ratio of the p95s.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { and, asc, eq, isNull } from 'drizzle-orm';
import { describe } from 'vitest';

import { repoRoot } from '../../../../../e2e/host-launcher.mjs';
import type { DomainContext } from '../../data';
import { manufacturers, products } from '../../data/schema';
import { openCatalogueBenchStore } from '../../test_support/bench_store/bench_store';
import { benchListCase, listCase, recordListCases, type ListCase } from '../../test_support/bench_store/page_bench';
import { suggestPctCodes, type PctProduct } from '../pct/pct_suggestions';
import { productSearchWhere } from './product_search_where';
import { searchWithTypoRetry } from './typo_retry';

type QueryKind = 'prefix' | 'nameStrength' | 'salt' | 'maker' | 'typo' | 'nothing' | 'storeBarcode' | 'catalogueBarcode' | 'punctuation';

const { queries } = JSON.parse(readFileSync(join(repoRoot, 'catalog', 'bench', 'search_queries.json'), 'utf8')) as {
  queries: { text: string; kind: QueryKind }[];
};
const texts = queries.map((q) => q.text);
const textsOf = (...kinds: QueryKind[]) => queries.filter((q) => kinds.includes(q.kind)).map((q) => q.text);

const store = await openCatalogueBenchStore();

/** The ids the selling screen's search reads: active live products matching the text, by name. */
function matchingIds(ctx: DomainContext, text: string, typoIds?: string[][], limit = 12) {
  return ctx.db
    .select({ id: products.id })
    .from(products)
    .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
    .where(
      and(eq(products.storeId, ctx.storeId), eq(products.isActive, true), isNull(products.deletedAt), productSearchWhere(ctx, text, { typoIds })),
    )
    .orderBy(asc(products.name))
    .limit(limit)
    .all();
}

/** The catalogue's full-text statement: every word a quoted token prefix. */
const FTS_STATEMENT =
  'SELECT catalog_items.id, catalog_items.brand_name, catalog_items.strength, catalog_items.dosage_form, ' +
  'catalog_items.manufacturer, catalog_items.kind, catalog_items.base_unit, catalog_items.pack_unit, catalog_items.pack_size, ' +
  'catalog_items.box_unit, catalog_items.box_size, catalog_items.net_quantity, catalog_items.generic_name ' +
  'FROM catalog.catalog_items_fts JOIN catalog.catalog_items ON catalog_items.rowid = catalog_items_fts.rowid ' +
  'WHERE catalog_items_fts MATCH ? ' +
  "ORDER BY catalog_items.kind <> 'medicine', bm25(catalog_items_fts), catalog_items.brand_name, catalog_items.strength LIMIT ?";
const ftsQuery = (text: string) =>
  text
    .trim()
    .split(/\s+/)
    .map((word) => `"${word.replace(/"/g, '""')}"*`)
    .join(' ');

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

const cases: ListCase[] = [
  listCase({
    name: 'productSearchWhere statement',
    inputs: texts,
    run: (ctx, text) => matchingIds(ctx, text),
    rounds: 5,
    targets: { p95Ratio: 1.3 },
  }),
  listCase({
    name: 'catalogue FTS statement',
    inputs: texts,
    run: (ctx, text) => ctx.driver.query(FTS_STATEMENT, [ftsQuery(text), 20], 'all'),
    rounds: 5,
    targets: { p95Ratio: 1.3 },
  }),
  listCase({
    name: 'typo retry (productSearchWhere ids)',
    inputs: textsOf('typo'),
    run: (ctx, text) =>
      searchWithTypoRetry(
        ctx,
        text,
        (typoIds) => matchingIds(ctx, text, typoIds),
        (rows) => rows.length > 0,
      ),
    rounds: 5,
    targets: { p95Ms: 80 },
  }),
  listCase({
    name: 'suggestPctCodes(5,000 salt-less)',
    inputs: [await saltlessProducts()],
    run: (ctx, list) => suggestPctCodes(ctx, list),
    rounds: 3,
    targets: { p95Ms: 3_000 },
  }),
];

await recordListCases(store, 'product_search', cases);

describe('product search on the catalogue bench store', () => {
  for (const c of cases) benchListCase(store, c);
});
