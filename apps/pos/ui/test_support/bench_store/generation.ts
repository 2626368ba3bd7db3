// The bench-store generator: one seeded pass of sections over a new store, each writing its
// rows through plans on the serve host as the page writes them (stock only through the
// movement step), and leaving in `made` what later sections build on. A section that a later
// benchmark needs (a year of sales, a larger store) is added to SECTIONS with its size in
// BenchStoreSizes, never as a second generator; a store of another shape (the search
// benchmarks' catalogue-shaped products) is another list of the same sections.
import { uuidV7 } from '../../data';
import type { TestContext } from '../frame_host';
import type { BenchStoreFacts, BenchStoreOptions, CatalogueStoreFacts } from './bench_store_options';
import { catalogueBatchesSection, catalogueProductsSection } from './catalogue_sections';
import { PlanWriter } from './plan_writer';
import { SeededRandom } from './seeded_random';
import { customersSection } from './customers_section';
import { movementsSection } from './movements_section';
import { salesSection } from './sales_section';
import { supplierLedgerSection } from './supplier_ledger_section';
import { batchesSection, makersSection, peopleSection, productsSection, suppliersSection } from './stock_sections';
import { tillSection } from './till_section';
import { transfersSection } from './transfers_section';
import { billsSection } from './bills_section';
import { cashBookSection } from './cash_book_section';
import { catalogueDetailsSection } from './catalogue_details_section';
import { expensesSection, supplierPaymentsSection } from './back_office_sections';
import { fiscalSection } from './fiscal_section';
import { missedSalesSection } from './missed_sales_section';
import { returnsSection } from './returns_section';
import { shiftsSection } from './shifts_section';
import { supplierReturnsSection } from './supplier_returns_section';
import { yearSetupSection } from './year_setup_section';
import type { BenchSection, Generation, Made, YearShop } from './generation_types';

const SECTIONS: readonly BenchSection[] = [
  peopleSection,
  makersSection,
  suppliersSection,
  productsSection,
  batchesSection,
  movementsSection,
  salesSection,
  customersSection,
  tillSection,
  supplierLedgerSection,
  transfersSection,
];

/**
 * The search benchmarks' store, on a program with the bench catalogue attached: its products
 * shaped after the catalogue, each batch only arriving (sizes.movements = sizes.batches).
 */
const CATALOGUE_SECTIONS: readonly BenchSection[] = [
  peopleSection,
  suppliersSection,
  catalogueProductsSection,
  catalogueBatchesSection,
  movementsSection,
];

/**
 * The year-long store: the same sections with a year of documents around the sales. The shop
 * (PCs, accounts, categories) comes before the stock, and customers before the sales that put
 * bills on their accounts; the till of the sale benchmarks is not part of it.
 */
const YEAR_SECTIONS: readonly BenchSection[] = [
  peopleSection,
  yearSetupSection,
  makersSection,
  suppliersSection,
  productsSection,
  catalogueDetailsSection,
  batchesSection,
  movementsSection,
  billsSection,
  customersSection,
  shiftsSection,
  salesSection,
  returnsSection,
  supplierReturnsSection,
  fiscalSection,
  supplierPaymentsSection,
  expensesSection,
  cashBookSection,
  missedSalesSection,
  transfersSection,
];

const YEAR_MS = 365 * 86_400_000;

/** The first instant of the store's history: `years` (one when absent) of 365 days before now. */
export function historyStart(options: BenchStoreOptions): number {
  return options.now - (options.years ?? 1) * YEAR_MS;
}

/** What a year-long store's manifest records of its generation. */
export interface YearStoreFacts {
  ownerId: string;
  cashierIds: string[];
  retiredCashierId: string;
  deviceIds: { main: string; counters: string[]; removed: string };
  accounts: YearShop['accounts'];
  /** Rows the generator inserted per table (rows the triggers add, users and the store rows aside). */
  inserted: Record<string, number>;
}

/**
 * Fills the new store of `ctx` (its store and user rows aside, nothing in it yet); answers the
 * facts the benchmarks need. Moves the context's clock and replaces its ids with seeded ones.
 */
export async function generateBenchStore(
  ctx: TestContext,
  options: BenchStoreOptions,
  log: (line: string) => void,
): Promise<BenchStoreFacts> {
  const { busiestProductId, till } = (await generate(ctx, options, SECTIONS, log)).facts;
  if (busiestProductId === undefined) throw new Error('bench store: the movements section named no busiest product');
  if (till === undefined) throw new Error('bench store: the till section made no till');
  return { busiestProductId, till };
}

/** As generateBenchStore, with catalogue-shaped products: the catalogue attached must be the bench one. */
export async function generateCatalogueBenchStore(
  ctx: TestContext,
  options: BenchStoreOptions,
  log: (line: string) => void,
): Promise<CatalogueStoreFacts> {
  const made = await generate(ctx, options, CATALOGUE_SECTIONS, log);
  return { products: made.products.length, batches: made.batches.length };
}

/** As generateBenchStore, with a year of documents (options.sizes.documents) around the sales. */
export async function generateYearStore(ctx: TestContext, options: BenchStoreOptions, log: (line: string) => void): Promise<YearStoreFacts> {
  if (options.sizes.documents === undefined) throw new Error('bench store: a year-long store needs sizes.documents');
  const inserted: Record<string, number> = {};
  const made = await generate(ctx, options, YEAR_SECTIONS, log, inserted);
  const year = made.year;
  if (year === undefined) throw new Error('bench store: the year setup made no shop');
  const crew = year.crew.map((member) => member.deviceId);
  return {
    ownerId: made.ownerId,
    cashierIds: made.cashierIds,
    retiredCashierId: year.crew[year.crew.length - 1].cashierId,
    deviceIds: { main: year.mainDeviceId, counters: crew.slice(0, 2), removed: crew[crew.length - 1] },
    accounts: year.accounts,
    inserted,
  };
}

async function generate(
  ctx: TestContext,
  options: BenchStoreOptions,
  sections: readonly BenchSection[],
  log: (line: string) => void,
  inserted: Record<string, number> = {},
): Promise<Made> {
  const random = new SeededRandom(options.seed);
  ctx.ids = { newId: () => uuidV7(ctx.clock.now(), (bytes) => random.fill(bytes)) };
  const g: Generation = {
    ctx,
    random,
    options,
    start: historyStart(options),
    writer: new PlanWriter(ctx.driver),
    made: { ownerId: '', cashierIds: [], manufacturerIds: [], supplierIds: [], products: [], batches: [], customers: [], facts: {} },
  };
  for (const section of sections) {
    const began = performance.now();
    const before = g.writer.count;
    await section.make(g);
    await g.writer.flush();
    const rows = g.writer.count - before;
    log(`bench store: ${section.name}: ${rows.toLocaleString('en')} rows in ${((performance.now() - began) / 1000).toFixed(1)} s`);
  }
  for (const [table, rows] of [...g.writer.inserted].sort(([a], [b]) => a.localeCompare(b))) inserted[table] = rows;
  return g.made;
}
