// What all customers owe the shop and what the shop owes all suppliers, on a generated store (a
// year of credit sales, payments, bills and returns; some accounts in credit, some switched off)
// plus deleted accounts that still owe and entries of another store under this store's account
// ids: each shaped total answers as the plain one did, and reads every account's balance from
// the ledger's covering index without a table row of the ledger or the accounts.
import { and, eq, isNull } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep, type DomainContext } from '../../data';
import { customerLedger, customers, supplierLedger, suppliers } from '../../data/schema';
import { totalPayable } from '../../backoffice';
import { totalReceivables } from './customer_reads';
import { rowsOf, runSteps, testClock, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { plainPositiveBalancesTotal } from '../../test_support/plain_read_forms';
import { explainStatements, openPlanStore, sentStatements } from '../../test_support/query_plans';
import type { LedgerColumns, LedgerOwners } from '../../kit/ledger/ledger_balance';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);

const TOTALS: {
  name: string;
  shaped: (ctx: DomainContext) => Promise<number>;
  ledger: LedgerColumns;
  owners: (ctx: DomainContext) => LedgerOwners;
  accounts: string;
}[] = [
  {
    name: 'totalReceivables',
    shaped: totalReceivables,
    ledger: { table: customerLedger, store: customerLedger.storeId, owner: customerLedger.customerId, amount: customerLedger.amount, refType: customerLedger.refType },
    owners: (ctx) => ({ table: customers, id: customers.id, where: and(eq(customers.storeId, ctx.storeId), isNull(customers.deletedAt)) }),
    accounts: 'customers',
  },
  {
    name: 'totalPayable',
    shaped: totalPayable,
    ledger: { table: supplierLedger, store: supplierLedger.storeId, owner: supplierLedger.supplierId, amount: supplierLedger.amount, refType: supplierLedger.refType },
    owners: (ctx) => ({ table: suppliers, id: suppliers.id, where: and(eq(suppliers.storeId, ctx.storeId), isNull(suppliers.deletedAt)) }),
    accounts: 'suppliers',
  },
];

describe('the ledger totals on a generated store', () => {
  let fh: FrameHost;
  let ctx: TestContext;

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 46, {
      products: 60,
      batches: 120,
      movements: 240,
      customers: { customers: 80, ledger: 600 },
      suppliers: { suppliers: 30, ledger: 500 },
    }));
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  /** Each total, shaped and plain, and the accounts' balances above and below 0 it runs over. */
  async function answers(name: string) {
    const t = TOTALS.find((total) => total.name === name)!;
    const { accounts } = t;
    const ledger = accounts === 'customers' ? 'customer_ledger' : 'supplier_ledger';
    const owner = accounts === 'customers' ? 'customer_id' : 'supplier_id';
    const [[owing, inCredit]] = (await rowsOf(
      ctx,
      `SELECT sum(b > 0), sum(b < 0) FROM (SELECT sum(amount) AS b FROM ${ledger} WHERE store_id = ? GROUP BY ${owner})`,
      [ctx.storeId],
    )) as [number, number][];
    return { shaped: await t.shaped(ctx), plain: await plainPositiveBalancesTotal(ctx, t.ledger, t.owners(ctx)), owing, inCredit };
  }

  it.each(TOTALS.map((t) => [t.name, t.accounts]))('%s answers as the plain read, before and after deleted and foreign rows', async (name, accounts) => {
    const before = await answers(name);
    expect(before.shaped).toBe(before.plain);
    expect(before.shaped).toBeGreaterThan(0);
    expect(before.owing).toBeGreaterThan(0);
    expect(before.inCredit).toBeGreaterThan(0);

    const ledger = accounts === 'customers' ? 'customer_ledger' : 'supplier_ledger';
    const owner = accounts === 'customers' ? 'customer_id' : 'supplier_id';
    const owingAccounts = `SELECT ${owner} FROM ${ledger} WHERE store_id = '${ctx.storeId}' GROUP BY ${owner} HAVING sum(amount) > 0 ORDER BY ${owner}`;
    await runSteps(ctx, [
      // Two accounts that owe are deleted; two others get a large debt booked in another store.
      sqlStep(`UPDATE ${accounts} SET deleted_at = ? WHERE id IN (${owingAccounts} LIMIT 2)`, [NOW]),
      sqlStep(
        `INSERT INTO ${ledger} (id, store_id, ${owner}, amount, type, created_at) ` +
          `SELECT ${owner} || '-other', 'other-store', ${owner}, 5000000, 'adjustment', ? FROM (${owingAccounts} LIMIT 2 OFFSET 2)`,
        [NOW],
      ),
    ]);
    const after = await answers(name);
    expect(after.shaped).toBe(after.plain);
    expect(after.shaped).toBeLessThan(before.shaped);
  });

  it('sums every balance from the ledger index over the live accounts index, once each', async () => {
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    await totalReceivables(watched);
    await totalPayable(watched);
    const [receivables, payable] = await explainStatements(ctx.driver, sentStatements(watched.driver));
    for (const [{ plan, sql }, accounts, ledger] of [
      [receivables!, 'customers', 'idx_customer_ledger_customer_store_amount (customer_id=?)'],
      [payable!, 'suppliers', 'idx_supplier_ledger_supplier_store_amount (supplier_id=?)'],
    ] as const) {
      expect(plan, sql).toContain(`SEARCH ${accounts} USING COVERING INDEX idx_${accounts}_store_deleted (store_id=? AND deleted_at=?)`);
      expect(plan, sql).toContain(`SEARCH ledger USING COVERING INDEX ${ledger}`);
      expect(plan.match(/CORRELATED SCALAR SUBQUERY/g), sql).toHaveLength(1);
    }
  });
});
