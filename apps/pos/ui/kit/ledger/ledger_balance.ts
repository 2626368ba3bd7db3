// An account's balance as SQL: nothing is stored, it is the sum of the account's ledger entries
// (0 without any), so it can never disagree with them. Lists put it beside each row as a
// subquery over their own id column, so a page of accounts is still one query, each sum read
// from the ledger's (account, store, amount) index alone.
import { and, eq, getTableName, sql, type SQL } from 'drizzle-orm';
import type { AnySQLiteColumn, SQLiteTable } from 'drizzle-orm/sqlite-core';

import { storeFilter, type DomainContext } from '../../data';

/** The ledger table and the columns the sum needs. */
export interface LedgerColumns {
  table: SQLiteTable;
  store: AnySQLiteColumn;
  /** The account the entry belongs to (customer, supplier). */
  owner: AnySQLiteColumn;
  amount: AnySQLiteColumn;
  refType: AnySQLiteColumn;
}

/**
 * The balance of the account whose id `ownerId` holds. Both sides are named in full: a query
 * over one table renders its columns bare, and a bare "id" inside the sum would be the entry's
 * own. The store term is a filter only, so the planner cannot pick a (store, time) index and
 * read the store's whole ledger for every balance.
 */
export function ledgerBalanceSql(ctx: DomainContext, ledger: LedgerColumns, ownerId: AnySQLiteColumn): SQL<number> {
  const outer = sql`${sql.identifier(getTableName(ownerId.table))}.${sql.identifier(ownerId.name)}`;
  const inner = (column: AnySQLiteColumn) => sql`"ledger".${sql.identifier(column.name)}`;
  return sql<number>`(select coalesce(sum(${inner(ledger.amount)}), 0) from ${ledger.table} as "ledger" where ${storeFilter(inner(ledger.store), ctx.storeId)} and ${inner(ledger.owner)} = ${outer})`;
}

/**
 * Σ of one account's entries in this store (0 without any); with `refType`, only the entries of
 * that cause (the opening balance is the sum of the "opening_balance" ones).
 */
export async function ledgerSum(ctx: DomainContext, ledger: LedgerColumns, ownerId: string, refType?: string): Promise<number> {
  const row = await ctx.db
    .select({ total: sql<number>`coalesce(sum(${ledger.amount}), 0)` })
    .from(ledger.table)
    .where(and(eq(ledger.store, ctx.storeId), eq(ledger.owner, ownerId), refType === undefined ? undefined : eq(ledger.refType, refType)))
    .get();
  return row?.total ?? 0;
}

/** The accounts a total runs over: their table, id column and which of them count. */
export interface LedgerOwners {
  table: SQLiteTable;
  id: AnySQLiteColumn;
  where: SQL | undefined;
}

/**
 * What the accounts owe together, each counted only while its balance is above 0 (an account in
 * credit is not netted off), and never below 0. One pass over the accounts' live rows, each
 * balance summed from the ledger's (account, store, amount) index as the lists sum it: no table
 * row of the ledger is read, and no balance is summed twice.
 */
export async function positiveBalancesTotal(ctx: DomainContext, ledger: LedgerColumns, owners: LedgerOwners): Promise<number> {
  const row = await ctx.db
    .select({ total: sql<number>`coalesce(sum(max(${ledgerBalanceSql(ctx, ledger, owners.id)}, 0)), 0)` })
    .from(owners.table)
    .where(owners.where)
    .get();
  return row?.total ?? 0;
}
