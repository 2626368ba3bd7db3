// A customer's balance: nothing is stored, it is the sum of the customer's ledger entries, so
// it can never disagree with them. Above 0 the customer owes the shop. Lists use the same sum as
// an expression over their customer id column, so one page of 50 is still one query.
import { and, eq, getTableName, sql, type SQL } from 'drizzle-orm';
import type { AnySQLiteColumn } from 'drizzle-orm/sqlite-core';

import { storeFilter, type DomainContext } from '../data';
import { customerLedger } from '../data/schema';

/**
 * The balance (paisa, 0 without entries) of the customer whose id `customerId` holds, as SQL.
 * Both sides are named in full: a query over one table renders its columns bare, and a bare
 * "id" inside the sum would be the ledger entry's own. The store term is a filter only, so the
 * planner cannot pick the ledger's (store, time) index: with both terms equal to it, it took that
 * one, and every balance then read the store's whole ledger.
 */
export function customerBalanceSql(ctx: DomainContext, customerId: AnySQLiteColumn): SQL<number> {
  const outer = sql`${sql.identifier(getTableName(customerId.table))}.${sql.identifier(customerId.name)}`;
  return sql<number>`(select coalesce(sum("ledger"."amount"), 0) from ${customerLedger} as "ledger" where ${storeFilter(sql.raw('"ledger"."store_id"'), ctx.storeId)} and "ledger"."customer_id" = ${outer})`;
}

/** Paisa; 0 for a customer without entries. */
export async function customerBalance(ctx: DomainContext, customerId: string): Promise<number> {
  const row = await ctx.db
    .select({ balance: sql<number>`coalesce(sum(${customerLedger.amount}), 0)` })
    .from(customerLedger)
    .where(and(eq(customerLedger.storeId, ctx.storeId), eq(customerLedger.customerId, customerId)))
    .get();
  return row?.balance ?? 0;
}
