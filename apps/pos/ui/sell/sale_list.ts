// The store's sales as lists show them: filtered by time, cashier, customer, shift, fiscal
// state and invoice-number words, newest first, each with the names and figures a row needs.
// The count applies the same filter, so a pager's total always matches the pages.
import { and, desc, eq, gte, inArray, isNull, lt, sql, type SQL } from 'drizzle-orm';

import { likeContains, searchWords, type DomainContext } from '../data';
import { customers, fiscalSubmissions, saleReturns, sales, users } from '../data/schema';
import type { Sale } from './sale_reads';

type FiscalStatus = (typeof fiscalSubmissions.$inferSelect)['status'];

export interface SaleFilter {
  /** Created at or after (epoch ms). */
  from?: number;
  /** Created before (epoch ms). */
  to?: number;
  cashierId?: string;
  customerId?: string;
  shiftId?: string;
  /** A submission status, or "pending": queued or being sent. */
  fiscalStatus?: FiscalStatus | 'pending';
  /** Words that must each occur in the invoice number. */
  query?: string;
  limit?: number;
  offset?: number;
}

export interface SaleListRow extends Sale {
  cashierName: string;
  customerName: string | null;
  fiscalStatus: FiscalStatus | null;
  fiscalTestMode: boolean;
  /** Paisa refunded or credited by the sale's returns. */
  returnedAmount: number;
}

const PENDING_FISCAL: FiscalStatus[] = ['queued', 'sending'];

function matching(ctx: DomainContext, filter: SaleFilter): SQL | undefined {
  const words = searchWords(filter.query ?? '');
  const fiscal = filter.fiscalStatus;
  return and(
    eq(sales.storeId, ctx.storeId),
    isNull(sales.deletedAt),
    filter.from === undefined ? undefined : gte(sales.createdAt, filter.from),
    filter.to === undefined ? undefined : lt(sales.createdAt, filter.to),
    filter.cashierId === undefined ? undefined : eq(sales.cashierId, filter.cashierId),
    filter.customerId === undefined ? undefined : eq(sales.customerId, filter.customerId),
    filter.shiftId === undefined ? undefined : eq(sales.shiftId, filter.shiftId),
    fiscal === undefined
      ? undefined
      : fiscal === 'pending'
        ? inArray(fiscalSubmissions.status, PENDING_FISCAL)
        : eq(fiscalSubmissions.status, fiscal),
    ...words.map((word) => likeContains(sales.invoiceNo, word)),
  );
}

const saleSubmission = and(eq(fiscalSubmissions.docType, 'sale'), eq(fiscalSubmissions.docId, sales.id));

export async function listSales(ctx: DomainContext, filter: SaleFilter = {}): Promise<SaleListRow[]> {
  const rows = await ctx.db
    .select({
      sale: sales,
      cashierName: users.name,
      customerName: customers.name,
      fiscalStatus: fiscalSubmissions.status,
      fiscalTestMode: fiscalSubmissions.testMode,
      returnedAmount: sql<number>`(select coalesce(sum(${saleReturns.amount}), 0) from ${saleReturns} where ${saleReturns.saleId} = ${sales.id} and ${saleReturns.deletedAt} is null)`,
    })
    .from(sales)
    .innerJoin(users, eq(users.id, sales.cashierId))
    .leftJoin(customers, eq(customers.id, sales.customerId))
    .leftJoin(fiscalSubmissions, saleSubmission)
    .where(matching(ctx, filter))
    .orderBy(desc(sales.createdAt), desc(sales.id))
    .limit(filter.limit ?? 100)
    .offset(filter.offset ?? 0);
  return rows.map(({ sale, ...row }) => ({ ...sale, ...row, fiscalTestMode: row.fiscalTestMode === 1 }));
}

export async function countSales(ctx: DomainContext, filter: SaleFilter = {}): Promise<number> {
  const row = await ctx.db
    .select({ count: sql<number>`count(*)` })
    .from(sales)
    .innerJoin(users, eq(users.id, sales.cashierId))
    .leftJoin(fiscalSubmissions, saleSubmission)
    .where(matching(ctx, filter))
    .get();
  return row?.count ?? 0;
}
