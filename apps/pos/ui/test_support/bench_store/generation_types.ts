// The types the bench-store generator and its sections share: what a section makes (`made`),
// the pass it runs in (`Generation`), and the shop a year of documents is written against. They
// sit below both, so the sections never import the generator that imports them.
import type { TestContext } from '../frame_host';
import type { BenchStoreFacts, BenchStoreOptions } from './bench_store_options';
import type { PlanWriter } from './plan_writer';
import type { SeededRandom } from './seeded_random';

export interface BenchProduct {
  id: string;
  /** Units of the product's packs (1 when it is sold only in its base unit). */
  packFactor: number;
  packUnitId: string;
  /** How often it sells, against the others; the movements follow it. */
  weight: number;
  /** Its batches' indexes in `made.batches`, oldest first. */
  batches: number[];
  deleted?: boolean;
}

export interface BenchBatch {
  id: string;
  product: number;
  createdAt: number;
  expiry: number;
  status: 'active' | 'blocked' | 'recalled';
  /** What its bill says of it, as written. */
  priced?: { batchNo: string; mrpPerPack: number; tradePricePerPack: number; supplierId: string | null };
}

export interface Made {
  ownerId: string;
  cashierIds: string[];
  manufacturerIds: string[];
  supplierIds: string[];
  /** In the order they were made. */
  products: BenchProduct[];
  /** Oldest first. */
  batches: BenchBatch[];
  /** Customers in the order they were added. */
  customers: { id: string; addedAt: number }[];
  facts: Partial<BenchStoreFacts>;
  /** The shop of the year of documents, when the store has one. */
  year?: YearShop;
}

export interface Generation {
  ctx: TestContext;
  random: SeededRandom;
  options: BenchStoreOptions;
  /** The first day of the store's history. */
  start: number;
  writer: PlanWriter;
  made: Made;
}

export interface BenchSection {
  name: string;
  make(g: Generation): Promise<void>;
}

export interface YearAccounts {
  cash: string;
  wallet: string;
  /** The wallet that needs a transaction ID on every payment. */
  walletWithReference: string;
  bank: string;
  card: string;
}

export interface YearCrewMember {
  cashierId: string;
  deviceId: string;
}

/** What the year's documents are written against. */
export interface YearShop {
  /** Local midnights of every shop day of the year, in order. */
  days: number[];
  accounts: YearAccounts;
  mainDeviceId: string;
  /** Who sells where: each cashier at a PC of their own; the last one only until `retiredDay`. */
  crew: YearCrewMember[];
  retiredDay: number;
  categories: { id: string; name: string }[];
  /** Each day's shift of each crew member, null on a day they did not work (the shifts section's). */
  shiftIds: (string | null)[][];
  /** Money into (+) and out of (−) each account as [time, amount] pairs, for the cash book's counts and moves. */
  flows: Map<string, number[]>;
  /** When the store began reporting to the tax authority; null when it does not. */
  fiscalGoLiveAt: number | null;
  /** Stock bought in, as the movements section wrote it: each a line of a bill the bills section writes. */
  received: { batch: number; qtyBase: number; at: number; lineId: string }[];
  /** Each batch's stock and last movement once the movements section is done (its own movements only). */
  stockEnd?: { balances: Float64Array; lastAt: Float64Array };
  /** Sales picked for a later return, as they were written. */
  returnable: ReturnableSale[];
}

export interface ReturnableSale {
  saleId: string;
  invoiceNo: string;
  at: number;
  member: number;
  customerId: string | null;
  /** The account paid from, null when the sale went on the customer's account. */
  accountId: string | null;
  line: { id: string; batchId: string; productId: string; qtyBase: number; amount: number };
}
