// The day's bills for the live sales screen, newest first, each with its items, payments and
// counter. The read costs the same few queries whatever the number of bills: the bills, then
// their lines, their payments and the store's PCs at once.
import { and, asc, desc, eq, gte, inArray, isNull, lt } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { customers, devices, paymentAccounts, products, productUnits, saleLines, salePayments, sales, users } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { canViewLiveSales } from '../../users';
import { buildLiveSale, type LiveDevice, type LiveLineRow, type LivePaymentRow, type LiveSale, type LiveSaleRow } from './live_sale';

/** The most bills one read answers. */
export const LIVE_SALES_LIMIT = 50;

export interface LiveSalesWindow {
  /** Created at or after (epoch ms). */
  since: number;
  /** Created before (epoch ms); open when absent. */
  until?: number;
  /** At most this many bills, held between 1 and LIVE_SALES_LIMIT; default LIVE_SALES_LIMIT. */
  limit?: number;
}

function readSales(ctx: DomainContext, window: LiveSalesWindow, limit: number): Promise<LiveSaleRow[]> {
  return ctx.db
    .select({
      id: sales.id,
      invoiceNo: sales.invoiceNo,
      createdAt: sales.createdAt,
      total: sales.total,
      discount: sales.discount,
      deviceId: sales.deviceId,
      cashierName: users.name,
      customerName: customers.name,
    })
    .from(sales)
    .leftJoin(users, eq(users.id, sales.cashierId))
    .leftJoin(customers, eq(customers.id, sales.customerId))
    .where(
      and(
        eq(sales.storeId, ctx.storeId),
        isNull(sales.deletedAt),
        gte(sales.createdAt, window.since),
        window.until === undefined ? undefined : lt(sales.createdAt, window.until),
      ),
    )
    .orderBy(desc(sales.createdAt), desc(sales.id))
    .limit(limit);
}

/**
 * The ids are of this store's sales, so the lines need no store condition of their own: with
 * one, the planner takes the store's (store, product) index and walks every line the store
 * ever sold instead of the few of these sales.
 */
function readLines(ctx: DomainContext, saleIds: string[]): Promise<LiveLineRow[]> {
  return ctx.db
    .select({
      saleId: saleLines.saleId,
      lineGroup: saleLines.lineGroup,
      productName: products.name,
      strength: products.strength,
      unitName: productUnits.name,
      qty: saleLines.qty,
      qtyBase: saleLines.qtyBase,
      lineTotal: saleLines.lineTotal,
    })
    .from(saleLines)
    .innerJoin(products, eq(products.id, saleLines.productId))
    .innerJoin(productUnits, eq(productUnits.id, saleLines.unitId))
    .where(and(inArray(saleLines.saleId, saleIds), isNull(saleLines.deletedAt)))
    .orderBy(asc(saleLines.lineGroup));
}

function readPayments(ctx: DomainContext, saleIds: string[]): Promise<LivePaymentRow[]> {
  return ctx.db
    .select({
      saleId: salePayments.saleId,
      accountId: salePayments.paymentAccountId,
      accountName: paymentAccounts.name,
      amount: salePayments.amount,
    })
    .from(salePayments)
    .leftJoin(paymentAccounts, eq(paymentAccounts.id, salePayments.paymentAccountId))
    .where(and(inArray(salePayments.saleId, saleIds), eq(salePayments.storeId, ctx.storeId), isNull(salePayments.deletedAt)))
    .orderBy(asc(salePayments.createdAt), asc(salePayments.id));
}

/** Every PC the store ever had, retired ones too: whether the shop has more than one is what counts. */
function readDevices(ctx: DomainContext): Promise<LiveDevice[]> {
  return ctx.db
    .select({ id: devices.id, name: devices.name, billOnly: devices.billOnly })
    .from(devices)
    .where(eq(devices.storeId, ctx.storeId));
}

function bySale<T extends { saleId: string }>(rows: readonly T[]): Map<string, T[]> {
  const map = new Map<string, T[]>();
  for (const row of rows) {
    const list = map.get(row.saleId);
    if (list === undefined) map.set(row.saleId, [row]);
    else list.push(row);
  }
  return map;
}

/** The store's bills made in the window, newest first; FORBIDDEN for a user the owner has not allowed. */
export async function listLiveSales(
  ctx: DomainContext,
  user: Pick<SessionUser, 'id' | 'role'>,
  window: LiveSalesWindow,
): Promise<LiveSale[]> {
  if (!(await canViewLiveSales(ctx, user))) {
    throw new DomainError(DomainErrorCode.FORBIDDEN, 'Ask the owner to let you open the live sales screen');
  }
  const limit = Math.max(1, Math.min(LIVE_SALES_LIMIT, Math.floor(window.limit ?? LIVE_SALES_LIMIT)));
  const rows = await readSales(ctx, window, limit);
  if (rows.length === 0) return [];
  const ids = rows.map((row) => row.id);
  const [lines, payments, storeDevices] = await Promise.all([readLines(ctx, ids), readPayments(ctx, ids), readDevices(ctx)]);
  const linesOf = bySale(lines);
  const paymentsOf = bySale(payments);
  return rows.map((row) => buildLiveSale(row, linesOf.get(row.id) ?? [], paymentsOf.get(row.id) ?? [], storeDevices));
}
