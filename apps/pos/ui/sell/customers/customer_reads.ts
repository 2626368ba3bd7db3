// Reads of the store's customers, each with its balance: the lists and their count (one filter,
// so a pager's total always matches its pages), the export, what all customers owe together, one
// customer, the opening balance, the ledger page by page, and a payment by its id.
import { and, asc, desc, eq, gt, isNull, or, sql, type SQL } from 'drizzle-orm';

import { DomainError, DomainErrorCode, likeContains, searchWords, validateInput, type DomainContext } from '../../data';
import { customerLedger, customerPayments, customers } from '../../data/schema';
import { readForExport } from '../../backoffice';
import { ledgerSum, positiveBalancesTotal } from '../../kit/ledger/ledger_balance';
import { LEDGER_PAGE_SIZE, olderThan, type LedgerCursor } from '../../kit/ledger/ledger_page';
import { CUSTOMER_LEDGER, customerBalanceSql } from '../customer_balance';
import { CustomerFilter } from './customer_input';

export type CustomerRow = typeof customers.$inferSelect;

/** A customer as every screen shows it: the row and what the customer owes now (paisa; below 0 the shop owes). */
export interface Customer extends CustomerRow {
  balance: number;
}

export type CustomerLedgerEntry = typeof customerLedger.$inferSelect;
export type CustomerPayment = typeof customerPayments.$inferSelect;

export type { LedgerCursor };

export const CUSTOMER_LEDGER_PAGE = LEDGER_PAGE_SIZE;

function balanceOf(ctx: DomainContext): SQL<number> {
  return customerBalanceSql(ctx, customers.id);
}

function liveOfStore(ctx: DomainContext): SQL | undefined {
  return and(eq(customers.storeId, ctx.storeId), isNull(customers.deletedAt));
}

function matching(ctx: DomainContext, filter: CustomerFilter): SQL | undefined {
  const valid = validateInput(CustomerFilter, filter);
  const words = searchWords(valid.query);
  return and(
    liveOfStore(ctx),
    valid.includeInactive ? undefined : eq(customers.isActive, true),
    valid.owingOnly ? gt(balanceOf(ctx), 0) : undefined,
    ...words.map((word) => or(likeContains(customers.name, word), likeContains(customers.phone, word))),
  );
}

/** The customers that match, by name, with their balances. */
export async function listCustomers(ctx: DomainContext, filter: CustomerFilter = {}): Promise<Customer[]> {
  const { limit, offset } = validateInput(CustomerFilter, filter);
  const rows = await ctx.db
    .select({ customer: customers, balance: balanceOf(ctx) })
    .from(customers)
    .where(matching(ctx, filter))
    .orderBy(asc(customers.name), asc(customers.id))
    .limit(limit)
    .offset(offset)
    .all();
  return rows.map(({ customer, balance }) => ({ ...customer, balance }));
}

export async function countCustomers(ctx: DomainContext, filter: CustomerFilter = {}): Promise<number> {
  const row = await ctx.db.select({ count: sql<number>`count(*)` }).from(customers).where(matching(ctx, filter)).get();
  return row?.count ?? 0;
}

/** Every matching customer from the first, refused with the count when there are too many to export. */
export function exportCustomers(ctx: DomainContext, filter: CustomerFilter = {}): Promise<Customer[]> {
  return readForExport({
    count: () => countCustomers(ctx, filter),
    read: (limit, offset) => listCustomers(ctx, { ...filter, limit, offset }),
  });
}

/** What all live customers owe the shop together, inactive ones too; credits owed back are not netted off. */
export function totalReceivables(ctx: DomainContext): Promise<number> {
  return positiveBalancesTotal(ctx, CUSTOMER_LEDGER, { table: customers, id: customers.id, where: liveOfStore(ctx) });
}

/** The live customer of this store with its balance; NOT_FOUND otherwise. */
export async function getCustomer(ctx: DomainContext, id: string): Promise<Customer> {
  const row = await ctx.db
    .select({ customer: customers, balance: balanceOf(ctx) })
    .from(customers)
    .where(and(eq(customers.id, id), liveOfStore(ctx)))
    .get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Customer not found');
  return { ...row.customer, balance: row.balance };
}

/** What the customer owed before the shop used this app: the sum of its opening-balance entries. */
export function customerOpeningBalance(ctx: DomainContext, id: string): Promise<number> {
  return ledgerSum(ctx, CUSTOMER_LEDGER, id, 'opening_balance');
}

/** The customer's entries newest first, older than `before` when given (same time: smaller id). */
export async function listCustomerLedger(
  ctx: DomainContext,
  customerId: string,
  options: { before?: LedgerCursor | null; limit?: number } = {},
): Promise<CustomerLedgerEntry[]> {
  const { before } = options;
  return ctx.db
    .select()
    .from(customerLedger)
    .where(
      and(
        eq(customerLedger.storeId, ctx.storeId),
        eq(customerLedger.customerId, customerId),
        olderThan(customerLedger.createdAt, customerLedger.id, before),
      ),
    )
    .orderBy(desc(customerLedger.createdAt), desc(customerLedger.id))
    .limit(options.limit ?? CUSTOMER_LEDGER_PAGE)
    .all();
}

/** This store's payment with that id, or null: whether an attempt's id was already saved. */
export async function findCustomerPayment(ctx: DomainContext, id: string): Promise<CustomerPayment | null> {
  const row = await ctx.db
    .select()
    .from(customerPayments)
    .where(and(eq(customerPayments.id, id), eq(customerPayments.storeId, ctx.storeId)))
    .get();
  return row ?? null;
}
