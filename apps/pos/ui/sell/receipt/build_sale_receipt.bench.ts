// Reading a 20-line sale back as its receipt on the bench store, through db_query over the
// serve host, against the replay of the statements it sent: the build a reprint waits for.
import { describe } from 'vitest';

import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { completeSale, quoteCart, type SaleInput } from '../index';
import { buildSaleReceipt } from './build_sale_receipt';
import type { ReceiptBrand } from './receipt_data';

const store = await openBenchStore();
const { till } = store.facts;
const setup = store.context();

// A strip of each till product, one line each, paid in cash to the rupee.
const cart: SaleInput['cart'] = { lines: till.products.map((p) => ({ ...p, qty: 1 })) };
const { total } = await quoteCart(setup, cart);
const { rows: cashRows } = await setup.driver.query(
  "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash' AND deleted_at IS NULL ORDER BY id LIMIT 1",
  [store.storeId],
  'all',
);
const { sale } = await completeSale(
  setup,
  till.cashier,
  { cart, payments: [{ accountId: String((cashRows as [string][])[0][0]), amount: total, received: null }] },
  null,
);

const brand: ReceiptBrand = { storeName: 'Bench Pharmacy', drugLicenseNo: 'DL-0001', vendorCredit: 'Quorvex by Kelvo' };
const cases: PageCase[] = [
  { name: 'buildSaleReceipt(20)', run: (ctx) => buildSaleReceipt(ctx, sale.id, brand, { duplicate: true }), targets: { p95Ms: 30 } },
];
await recordCases(store, 'build_sale_receipt', cases);

describe('a sale read back as its receipt through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
