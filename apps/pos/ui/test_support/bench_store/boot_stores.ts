// The stores of the boot benchmark: the year-long store's shape at two sizes, a shop with a
// year of documents over 20,000 products, and one with three years over 200,000. Both are made
// by the one generator (year_store.ts) and kept under build/bench-data/ like the year store;
// QIV_BENCH_YEAR_SCALE scales every size of both, the products too.
import type { BenchStoreOptions } from './bench_store_options';
import { benchYearScale, scaledStoreOptions, YEAR_STORE } from './year_store';

const year = YEAR_STORE.sizes;
const yearDocuments = year.documents ?? { saleReturns: 0, supplierPayments: 0, expenses: 0, missedSales: 0, supplierReturns: 0 };
const times = (n: number, by: number) => n * by;

export const BOOT_STORES = {
  oneYear: { ...YEAR_STORE, sizes: { ...year, products: 20_000 } },
  threeYears: {
    ...YEAR_STORE,
    years: 3,
    sizes: {
      products: 200_000,
      batches: 600_000,
      movements: times(year.movements, 3),
      sales: times(year.sales ?? 0, 3),
      customers: year.customers && { customers: times(year.customers.customers, 3), ledger: times(year.customers.ledger, 3) },
      documents: {
        saleReturns: times(yearDocuments.saleReturns, 3),
        supplierPayments: times(yearDocuments.supplierPayments, 3),
        expenses: times(yearDocuments.expenses, 3),
        missedSales: times(yearDocuments.missedSales, 3),
        supplierReturns: times(yearDocuments.supplierReturns, 3),
      },
    },
  },
} satisfies Record<string, BenchStoreOptions>;

export type BootStoreName = keyof typeof BOOT_STORES;

/** The store's options at QIV_BENCH_YEAR_SCALE. */
export function bootStoreOptions(name: BootStoreName, scale = benchYearScale()): BenchStoreOptions {
  return scaledStoreOptions(BOOT_STORES[name], scale);
}
