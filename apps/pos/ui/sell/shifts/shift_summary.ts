// What a shift took in and paid out, per payment account, and the cash that should be in its
// drawer: the figures of the close-shift dialog, of closing itself and of the shift reports.
// Sales count what was applied to the bill, never what was tendered; credit sales and credit
// refunds move no account.
import { and, asc, count, eq, isNotNull, isNull, sql, type AnyColumn } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { customerPayments, expenses, salePayments, saleReturns, sales, shifts, users } from '../../data/schema';
import { listPaymentAccounts } from '../../backoffice';
import type { Shift } from './shift_reads';

export interface ShiftAccountFigures {
  accountId: string;
  name: string;
  isCash: boolean;
  sales: number;
  collections: number;
  refunds: number;
  expenses: number;
  /** sales + collections − refunds − expenses */
  net: number;
}

export interface ShiftExpense {
  id: string;
  categoryName: string;
  amount: number;
  cancelled: boolean;
}

export interface ShiftSummary {
  shift: Shift;
  /** The cashier's name, empty when the user row is missing. */
  userName: string;
  saleCount: number;
  salesTotal: number;
  /** Sale payments without an account: what was sold on credit. */
  creditSales: number;
  /** The accounts with any movement and every cash account, in the accounts' list order. */
  accounts: ShiftAccountFigures[];
  expensesTotal: number;
  expenses: ShiftExpense[];
  /** The opening cash plus the net of the cash accounts. */
  expectedCash: number;
}

const total = (column: AnyColumn) => sql<number>`coalesce(sum(${column}), 0)`.mapWith(Number);

async function readShift(ctx: DomainContext, shiftId: string): Promise<{ shift: Shift; userName: string }> {
  const row = await ctx.db
    .select({ shift: shifts, userName: sql<string>`coalesce(${users.name}, '')` })
    .from(shifts)
    .leftJoin(users, eq(users.id, shifts.userId))
    .where(and(eq(shifts.id, shiftId), eq(shifts.storeId, ctx.storeId)))
    .get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Shift not found');
  return row;
}

function saleTotals(ctx: DomainContext, shiftId: string) {
  return ctx.db
    .select({ saleCount: count(), salesTotal: total(sales.total) })
    .from(sales)
    .where(and(eq(sales.storeId, ctx.storeId), eq(sales.shiftId, shiftId), isNull(sales.deletedAt)))
    .get();
}

function salePaymentsByAccount(ctx: DomainContext, shiftId: string) {
  return ctx.db
    .select({ accountId: salePayments.paymentAccountId, amount: total(salePayments.amount) })
    .from(salePayments)
    .innerJoin(sales, eq(sales.id, salePayments.saleId))
    .where(
      and(eq(sales.storeId, ctx.storeId), eq(sales.shiftId, shiftId), isNull(sales.deletedAt), isNull(salePayments.deletedAt)),
    )
    .groupBy(salePayments.paymentAccountId)
    .all();
}

function collectionsByAccount(ctx: DomainContext, shiftId: string) {
  return ctx.db
    .select({ accountId: customerPayments.paymentAccountId, amount: total(customerPayments.amount) })
    .from(customerPayments)
    .where(and(eq(customerPayments.storeId, ctx.storeId), eq(customerPayments.shiftId, shiftId), isNull(customerPayments.deletedAt)))
    .groupBy(customerPayments.paymentAccountId)
    .all();
}

function refundsByAccount(ctx: DomainContext, shiftId: string) {
  return ctx.db
    .select({ accountId: saleReturns.refundAccountId, amount: total(saleReturns.amount) })
    .from(saleReturns)
    .where(
      and(
        eq(saleReturns.storeId, ctx.storeId),
        eq(saleReturns.shiftId, shiftId),
        isNull(saleReturns.deletedAt),
        isNotNull(saleReturns.refundAccountId),
      ),
    )
    .groupBy(saleReturns.refundAccountId)
    .all();
}

function shiftExpenses(ctx: DomainContext, shiftId: string) {
  return ctx.db
    .select({
      id: expenses.id,
      categoryName: expenses.categoryName,
      amount: expenses.amount,
      accountId: expenses.paymentAccountId,
      cancelledAt: expenses.cancelledAt,
    })
    .from(expenses)
    .where(and(eq(expenses.storeId, ctx.storeId), eq(expenses.shiftId, shiftId)))
    .orderBy(asc(expenses.createdAt), asc(expenses.id))
    .all();
}

export async function summarizeShift(ctx: DomainContext, shiftId: string): Promise<ShiftSummary> {
  const { shift, userName } = await readShift(ctx, shiftId);
  const [accountList, sold, paid, collected, refunded, spent] = await Promise.all([
    listPaymentAccounts(ctx, { includeInactive: true }),
    saleTotals(ctx, shiftId),
    salePaymentsByAccount(ctx, shiftId),
    collectionsByAccount(ctx, shiftId),
    refundsByAccount(ctx, shiftId),
    shiftExpenses(ctx, shiftId),
  ]);

  const figures = new Map<string, ShiftAccountFigures>(
    accountList.map((a) => [
      a.id,
      { accountId: a.id, name: a.name, isCash: a.type === 'cash', sales: 0, collections: 0, refunds: 0, expenses: 0, net: 0 },
    ]),
  );
  const add = (accountId: string | null, field: 'sales' | 'collections' | 'refunds' | 'expenses', amount: number) => {
    const entry = accountId === null ? undefined : figures.get(accountId);
    if (entry !== undefined) entry[field] += amount;
  };

  let creditSales = 0;
  for (const p of paid) {
    if (p.accountId === null) creditSales += p.amount;
    else add(p.accountId, 'sales', p.amount);
  }
  for (const c of collected) add(c.accountId, 'collections', c.amount);
  for (const r of refunded) add(r.accountId, 'refunds', r.amount);
  let expensesTotal = 0;
  for (const e of spent) {
    if (e.cancelledAt !== null) continue;
    expensesTotal += e.amount;
    add(e.accountId, 'expenses', e.amount);
  }

  let expectedCash = shift.openingCash;
  const accounts: ShiftAccountFigures[] = [];
  for (const entry of figures.values()) {
    entry.net = entry.sales + entry.collections - entry.refunds - entry.expenses;
    if (entry.isCash) expectedCash += entry.net;
    const moved = entry.sales !== 0 || entry.collections !== 0 || entry.refunds !== 0 || entry.expenses !== 0;
    if (moved || entry.isCash) accounts.push(entry);
  }

  return {
    shift,
    userName,
    saleCount: sold?.saleCount ?? 0,
    salesTotal: sold?.salesTotal ?? 0,
    creditSales,
    accounts,
    expensesTotal,
    expenses: spent.map((e) => ({ id: e.id, categoryName: e.categoryName, amount: e.amount, cancelled: e.cancelledAt !== null })),
    expectedCash,
  };
}
