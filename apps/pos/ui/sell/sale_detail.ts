// One sale with everything the receipt, the return screen and the sales list's detail show:
// its lines with product, unit, batch and what was already returned of each, its payments
// with their accounts, its customer with the balance owed now, the cashier and its returns.
import { and, asc, eq, getTableColumns, isNull, sql } from 'drizzle-orm';
import { alias } from 'drizzle-orm/sqlite-core';

import { DomainError, DomainErrorCode, readAhead, type DomainContext } from '../data';
import {
  batches,
  customers,
  paymentAccounts,
  products,
  productUnits,
  saleLines,
  salePayments,
  saleReturnLines,
  saleReturns,
  sales,
  users,
} from '../data/schema';
import { customerBalance } from './customer_balance';
import type { Sale } from './sale_reads';

export type SaleLine = typeof saleLines.$inferSelect;
export type SalePayment = typeof salePayments.$inferSelect;
type CustomerRow = typeof customers.$inferSelect;
type SaleReturn = typeof saleReturns.$inferSelect;

export interface SaleDetailLine extends SaleLine {
  productName: string;
  strength: string;
  unitName: string;
  unitFactor: number;
  /** The product's base unit, else the line's own unit. */
  baseUnitName: string;
  batchNo: string;
  expiry: number;
  returnedQtyBase: number;
  /** Paisa. */
  returnedAmount: number;
}

export interface SaleDetailPayment extends SalePayment {
  /** null on the row of the amount put on the customer's account. */
  accountName: string | null;
  accountType: (typeof paymentAccounts.$inferSelect)['type'] | null;
  accountTitle: string;
  accountNo: string;
  showOnReceipt: boolean;
}

export interface SaleDetailCustomer extends CustomerRow {
  /** Paisa the customer owes now. */
  balance: number;
}

export interface SaleDetail {
  sale: Sale;
  lines: SaleDetailLine[];
  payments: SaleDetailPayment[];
  customer: SaleDetailCustomer | null;
  /** Empty when the cashier's account is unknown. */
  cashierName: string;
  returns: SaleReturn[];
}

const lineUnit = alias(productUnits, 'line_unit');
const baseUnit = alias(productUnits, 'base_unit');

function readLines(ctx: DomainContext, saleId: string): Promise<SaleDetailLine[]> {
  const firstBaseUnit = ctx.db
    .select({ name: baseUnit.name })
    .from(baseUnit)
    .where(and(eq(baseUnit.productId, saleLines.productId), eq(baseUnit.isBase, true), isNull(baseUnit.deletedAt)))
    .orderBy(asc(baseUnit.createdAt), asc(baseUnit.id))
    .limit(1);
  const returned = (column: typeof saleReturnLines.qtyBase | typeof saleReturnLines.amount) =>
    sql<number>`(select coalesce(sum(${column}), 0) from ${saleReturnLines} where ${saleReturnLines.saleLineId} = ${saleLines.id} and ${saleReturnLines.deletedAt} is null)`;
  return ctx.db
    .select({
      ...getTableColumns(saleLines),
      productName: products.name,
      strength: products.strength,
      unitName: lineUnit.name,
      unitFactor: lineUnit.factor,
      baseUnitName: sql<string>`coalesce((${firstBaseUnit}), ${lineUnit.name})`,
      batchNo: batches.batchNo,
      expiry: batches.expiry,
      returnedQtyBase: returned(saleReturnLines.qtyBase),
      returnedAmount: returned(saleReturnLines.amount),
    })
    .from(saleLines)
    .innerJoin(products, eq(products.id, saleLines.productId))
    .innerJoin(lineUnit, eq(lineUnit.id, saleLines.unitId))
    .innerJoin(batches, eq(batches.id, saleLines.batchId))
    .where(and(eq(saleLines.saleId, saleId), eq(saleLines.storeId, ctx.storeId), isNull(saleLines.deletedAt)))
    .orderBy(asc(saleLines.lineGroup), asc(batches.expiry), asc(batches.createdAt), asc(batches.id));
}

async function readPayments(ctx: DomainContext, saleId: string): Promise<SaleDetailPayment[]> {
  const rows = await ctx.db
    .select({
      ...getTableColumns(salePayments),
      accountName: paymentAccounts.name,
      accountType: paymentAccounts.type,
      accountTitle: paymentAccounts.accountTitle,
      accountNo: paymentAccounts.accountNo,
      showOnReceipt: paymentAccounts.showOnReceipt,
    })
    .from(salePayments)
    .leftJoin(paymentAccounts, eq(paymentAccounts.id, salePayments.paymentAccountId))
    .where(and(eq(salePayments.saleId, saleId), eq(salePayments.storeId, ctx.storeId), isNull(salePayments.deletedAt)))
    .orderBy(asc(salePayments.createdAt), asc(salePayments.id));
  return rows.map((row) => ({
    ...row,
    accountTitle: row.accountTitle ?? '',
    accountNo: row.accountNo ?? '',
    showOnReceipt: row.showOnReceipt ?? false,
  }));
}

async function readCustomer(ctx: DomainContext, customerId: string | null): Promise<SaleDetailCustomer | null> {
  if (customerId === null) return null;
  const [row, balance] = await Promise.all([
    ctx.db
      .select()
      .from(customers)
      .where(and(eq(customers.id, customerId), eq(customers.storeId, ctx.storeId)))
      .get(),
    customerBalance(ctx, customerId),
  ]);
  return row === undefined ? null : { ...row, balance };
}

async function readCashierName(ctx: DomainContext, cashierId: string): Promise<string> {
  const row = await ctx.db
    .select({ name: users.name })
    .from(users)
    .where(and(eq(users.id, cashierId), eq(users.storeId, ctx.storeId)))
    .get();
  return row?.name ?? '';
}

function readReturns(ctx: DomainContext, saleId: string): Promise<SaleReturn[]> {
  return ctx.db
    .select()
    .from(saleReturns)
    .where(and(eq(saleReturns.saleId, saleId), eq(saleReturns.storeId, ctx.storeId), isNull(saleReturns.deletedAt)))
    .orderBy(asc(saleReturns.createdAt), asc(saleReturns.id));
}

/** What a caller that has just saved the sale knows of it already. */
export interface SaleDetailHints {
  /** The sale's row as the caller read it, or its read under way: it is not read again. */
  sale?: Sale | Promise<Sale | null>;
  /**
   * The cashier and customer the caller wrote the row with: their reads go out with the lines'
   * and are used where the row names them, instead of following the row's read.
   */
  expected?: { cashierId: string; customerId: string | null };
}

/**
 * The live sale of this store with its details, else NOT_FOUND "Sale not found". The lines,
 * payments and returns need only the id, so they go out with the sale's own read; see
 * SaleDetailHints for what a caller can spare it.
 */
export async function loadSaleDetail(ctx: DomainContext, saleId: string, hints: SaleDetailHints = {}): Promise<SaleDetail> {
  const linesRead = readAhead(readLines(ctx, saleId));
  const paymentsRead = readAhead(readPayments(ctx, saleId));
  const returnsRead = readAhead(readReturns(ctx, saleId));
  const { expected } = hints;
  const cashierRead = expected === undefined ? null : readAhead(readCashierName(ctx, expected.cashierId));
  const customerRead = expected === undefined ? null : readAhead(readCustomer(ctx, expected.customerId));
  const known = await hints.sale;
  const sale =
    known != null && known.id === saleId && known.storeId === ctx.storeId
      ? known
      : await ctx.db
          .select()
          .from(sales)
          .where(and(eq(sales.id, saleId), eq(sales.storeId, ctx.storeId), isNull(sales.deletedAt)))
          .get();
  if (sale === undefined || sale.deletedAt !== null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Sale not found');
  const [lines, payments, customer, cashierName, returns] = await Promise.all([
    linesRead(),
    paymentsRead(),
    customerRead !== null && expected?.customerId === sale.customerId ? customerRead() : readCustomer(ctx, sale.customerId),
    cashierRead !== null && expected?.cashierId === sale.cashierId ? cashierRead() : readCashierName(ctx, sale.cashierId),
    returnsRead(),
  ]);
  return { sale, lines, payments, customer, cashierName, returns };
}
