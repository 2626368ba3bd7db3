// What the cash book shows: the accounts with their balances and last checks, the day rows of a
// period and the owner's own entries. Everything is computed from the source tables on each
// call (see cash_book_movements.ts).
import { and, desc, eq, gte, lt, sql } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { cashEntries, paymentAccounts } from '../../data/schema';
import { usesShifts } from '../../kit/store/store_settings';
import { readLiveAccountRows, type PaymentAccountType } from '../payment-accounts/payment_accounts';
import type { Period } from '../periods/period';
import { num, queryRows } from '../periods/query_rows';
import { BOOK_WITH } from './cash_book_movements';
import { accountGroup, CASH_BOOK_GROUPS, emptyMoves, type CashBookGroup, type CashBookKind } from './cash_book_kinds';

export interface CashCheck {
  at: number;
  counted: number;
  difference: number;
}

export interface CashBookAccount {
  accountId: string;
  name: string;
  type: PaymentAccountType;
  group: CashBookGroup;
  isActive: boolean;
  /** The time of the account's first opening; null while it is not in the book. */
  startedAt: number | null;
  balance: number;
  lastCheck: CashCheck | null;
}

export interface CashBookSummary {
  useShifts: boolean;
  /** When the drawer's book started; null until a cash account has its opening. */
  startedAt: number | null;
  accounts: CashBookAccount[];
  /** Card money stays out of `total` until it is moved to the bank. */
  totals: { cash: number; online: number; card: number; total: number };
}

export interface CashBookDay {
  /** The local calendar date, yyyy-mm-dd. */
  day: string;
  opening: number;
  moves: Record<CashBookKind, number>;
  closing: number;
}

export type CashEntry = typeof cashEntries.$inferSelect;

export interface CashBookEntry extends CashEntry {
  /** Empty when the account row is missing. */
  accountName: string;
}

/** Each account's first opening, by account id. */
export async function readStarts(ctx: DomainContext): Promise<Map<string, number>> {
  const found = await queryRows(
    ctx,
    `SELECT account_id, min(created_at) FROM cash_entries WHERE store_id = ? AND type = 'opening' GROUP BY account_id`,
    [ctx.storeId],
    ['accountId', 'at'],
  );
  return new Map(found.map((row) => [String(row.accountId), num(row.at)]));
}

/** The balance of every started account over all its movements, by account id. */
async function readBalances(ctx: DomainContext): Promise<Map<string, { startedAt: number; balance: number }>> {
  const found = await queryRows(ctx, `${BOOK_WITH} SELECT account_id, min(started_at), sum(amount) FROM book GROUP BY account_id`, [ctx.storeId], [
    'accountId',
    'startedAt',
    'balance',
  ]);
  return new Map(found.map((row) => [String(row.accountId), { startedAt: num(row.startedAt), balance: num(row.balance) }]));
}

/** One account's balance over all its movements; 0 before its opening. */
export async function readAccountBalance(ctx: DomainContext, accountId: string): Promise<number> {
  const [row] = await queryRows(ctx, `${BOOK_WITH} SELECT sum(amount) FROM book WHERE account_id = ?2`, [ctx.storeId, accountId], ['balance']);
  return num(row?.balance);
}

/** Each account's latest count (ties: the larger id), by account id. */
async function readLastChecks(ctx: DomainContext): Promise<Map<string, CashCheck>> {
  const found = await queryRows(
    ctx,
    `SELECT account_id, created_at, counted, amount FROM (
       SELECT account_id, created_at, counted, amount,
              row_number() OVER (PARTITION BY account_id ORDER BY created_at DESC, id DESC) AS latest
         FROM cash_entries
        WHERE store_id = ? AND type = 'count'
     ) WHERE latest = 1`,
    [ctx.storeId],
    ['accountId', 'at', 'counted', 'difference'],
  );
  return new Map(found.map((row) => [String(row.accountId), { at: num(row.at), counted: num(row.counted), difference: num(row.difference) }]));
}

const GROUP_RANK = new Map(CASH_BOOK_GROUPS.map((group, i) => [group, i]));

export async function cashBookSummary(ctx: DomainContext): Promise<CashBookSummary> {
  const [useShifts, live, balances, checks] = await Promise.all([
    usesShifts(ctx),
    readLiveAccountRows(ctx),
    readBalances(ctx),
    readLastChecks(ctx),
  ]);
  const accounts = live
    .filter((row) => row.isActive || balances.has(row.id))
    .map((row) => ({ row, group: accountGroup(row.type) }))
    .sort(
      (a, b) =>
        (GROUP_RANK.get(a.group) ?? 0) - (GROUP_RANK.get(b.group) ?? 0) ||
        a.row.sortOrder - b.row.sortOrder ||
        (a.row.name < b.row.name ? -1 : a.row.name > b.row.name ? 1 : 0),
    )
    .map(({ row, group }): CashBookAccount => {
      const book = balances.get(row.id);
      return {
        accountId: row.id,
        name: row.name,
        type: row.type,
        group,
        isActive: row.isActive,
        startedAt: book?.startedAt ?? null,
        balance: book?.balance ?? 0,
        lastCheck: checks.get(row.id) ?? null,
      };
    });
  const totals = { cash: 0, online: 0, card: 0, total: 0 };
  let startedAt: number | null = null;
  for (const account of accounts) {
    if (account.startedAt === null) continue;
    totals[account.group] += account.balance;
    if (account.group === 'cash') startedAt = Math.min(startedAt ?? account.startedAt, account.startedAt);
  }
  totals.total = totals.cash + totals.online;
  return { useShifts, startedAt, accounts, totals };
}

/**
 * The period's day rows, newest first, of one account or of every live account outside the card
 * group. Days are local calendar days as the database computes them in this PC's zone; the
 * first row opens with the selected accounts' balance before the period.
 */
export async function cashBookDays(ctx: DomainContext, period: Period, accountId?: string): Promise<CashBookDay[]> {
  const selected =
    accountId === undefined
      ? `account_id IN (SELECT id FROM payment_accounts WHERE store_id = ?1 AND deleted_at IS NULL AND type <> 'card')`
      : 'account_id = ?4';
  // Movements before the period only make the opening: they are summed without a day.
  const found = await queryRows(
    ctx,
    `${BOOK_WITH}
     SELECT CASE WHEN at < ?2 THEN NULL ELSE date(at / 1000, 'unixepoch', 'localtime') END AS day, kind, sum(amount)
       FROM book
      WHERE at < ?3 AND ${selected}
      GROUP BY 1, 2`,
    accountId === undefined ? [ctx.storeId, period.from, period.to] : [ctx.storeId, period.from, period.to, accountId],
    ['day', 'kind', 'amount'],
  );
  let running = 0;
  const days = new Map<string, Record<CashBookKind, number>>();
  for (const { day, kind, amount } of found) {
    if (day === null) {
      running += num(amount);
      continue;
    }
    const moves = days.get(String(day)) ?? emptyMoves();
    moves[kind as CashBookKind] += num(amount);
    days.set(String(day), moves);
  }
  const ascending = [...days.keys()].sort();
  const result: CashBookDay[] = [];
  for (const day of ascending) {
    const moves = days.get(day) ?? emptyMoves();
    const total = Object.values(moves).reduce((sum, amount) => sum + amount, 0);
    result.push({ day, opening: running, moves, closing: running + total });
    running += total;
  }
  return result.reverse();
}

/** The store's own cash-book entries of the period, newest first, with their account's name. */
export async function cashBookEntries(ctx: DomainContext, period: Period): Promise<CashBookEntry[]> {
  const found = await ctx.db
    .select({ entry: cashEntries, accountName: sql<string>`coalesce(${paymentAccounts.name}, '')` })
    .from(cashEntries)
    .leftJoin(paymentAccounts, eq(paymentAccounts.id, cashEntries.accountId))
    .where(and(eq(cashEntries.storeId, ctx.storeId), gte(cashEntries.createdAt, period.from), lt(cashEntries.createdAt, period.to)))
    .orderBy(desc(cashEntries.createdAt), desc(cashEntries.id))
    .all();
  return found.map(({ entry, accountName }) => ({ ...entry, accountName }));
}
