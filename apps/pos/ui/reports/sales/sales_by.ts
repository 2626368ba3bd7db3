// Sales of a period split by the day, the cashier or the counter of each document. Sales count
// by their own time, returns by theirs; a day or person with only returns still gets a row.
import type { DomainContext } from '../../data';
import { costFromRaw, num, queryRows, type Period } from '../../backoffice';

export interface DaySales {
  /** "YYYY-MM-DD", the PC's local calendar day. */
  day: string;
  invoices: number;
  grossSales: number;
  discount: number;
  returns: number;
  netSales: number;
  profit: number;
}

// The day is computed by the database in the PC's zone, on the stored column, so the period's
// range on created_at still picks the rows through the index.
const SALE_DAY = "date(s.created_at / 1000, 'unixepoch', 'localtime')";
const RETURN_DAY = "date(r.created_at / 1000, 'unixepoch', 'localtime')";

export async function salesByDay(ctx: DomainContext, period: Period): Promise<DaySales[]> {
  const soldRead = queryRows(
    ctx,
    `SELECT ${SALE_DAY}, count(*), sum(s.subtotal), sum(s.discount), sum(s.total),
            sum((SELECT sum(sl.qty_base * sl.unit_cost_base) FROM sale_lines sl WHERE sl.sale_id = s.id AND sl.deleted_at IS NULL))
       FROM sales s
      WHERE s.store_id = ? AND s.created_at >= ? AND s.created_at < ? AND s.deleted_at IS NULL
      GROUP BY 1`,
    [ctx.storeId, period.from, period.to],
    ['day', 'invoices', 'gross', 'discount', 'total', 'raw'],
  );
  const returnedRead = queryRows(
    ctx,
    `SELECT ${RETURN_DAY}, sum(rl.amount), sum(CASE WHEN rl.restock = 1 THEN rl.qty_base * sl.unit_cost_base ELSE 0 END)
       FROM sale_returns r JOIN sale_return_lines rl ON rl.sale_return_id = r.id JOIN sale_lines sl ON sl.id = rl.sale_line_id
      WHERE r.store_id = ? AND r.created_at >= ? AND r.created_at < ? AND r.deleted_at IS NULL AND rl.deleted_at IS NULL
      GROUP BY 1`,
    [ctx.storeId, period.from, period.to],
    ['day', 'amount', 'raw'],
  );
  // Neither read waits for the other: each goes to a reader of its own.
  const [sold, returned] = await Promise.all([soldRead, returnedRead]);
  const days = new Map<string, { invoices: number; gross: number; discount: number; total: number; returns: number; raw: number }>();
  const dayOf = (day: string) => {
    const found = days.get(day) ?? { invoices: 0, gross: 0, discount: 0, total: 0, returns: 0, raw: 0 };
    days.set(day, found);
    return found;
  };
  for (const r of sold) {
    const d = dayOf(String(r.day));
    d.invoices += num(r.invoices);
    d.gross += num(r.gross);
    d.discount += num(r.discount);
    d.total += num(r.total);
    d.raw += num(r.raw);
  }
  for (const r of returned) {
    const d = dayOf(String(r.day));
    d.returns += num(r.amount);
    d.raw -= num(r.raw);
  }
  return [...days.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([day, d]) => {
      const netSales = d.total - d.returns;
      return { day, invoices: d.invoices, grossSales: d.gross, discount: d.discount, returns: d.returns, netSales, profit: netSales - costFromRaw(d.raw) };
    });
}

interface PartySales {
  key: string | null;
  name: string;
  invoices: number;
  netSales: number;
  discount: number;
  returns: number;
}

/** Sales and returns grouped by the SQL key expressions given for each (`s` the sale, `r` the return), merged by key. */
async function salesAndReturnsBy(
  ctx: DomainContext,
  period: Period,
  keys: { sale: string; ret: string; nameJoin: (doc: 's' | 'r', key: string) => string; name: string },
): Promise<PartySales[]> {
  const soldRead = queryRows(
    ctx,
    `SELECT ${keys.sale} AS k, ${keys.name}, count(*), sum(s.total), sum(s.discount)
       FROM sales s ${keys.nameJoin('s', keys.sale)}
      WHERE s.store_id = ? AND s.created_at >= ? AND s.created_at < ? AND s.deleted_at IS NULL
      GROUP BY k`,
    [ctx.storeId, period.from, period.to],
    ['key', 'name', 'invoices', 'total', 'discount'],
  );
  const returnedRead = queryRows(
    ctx,
    `SELECT ${keys.ret} AS k, ${keys.name}, sum(r.amount)
       FROM sale_returns r ${keys.nameJoin('r', keys.ret)}
      WHERE r.store_id = ? AND r.created_at >= ? AND r.created_at < ? AND r.deleted_at IS NULL
      GROUP BY k`,
    [ctx.storeId, period.from, period.to],
    ['key', 'name', 'amount'],
  );
  const [sold, returned] = await Promise.all([soldRead, returnedRead]);
  const parties = new Map<string | null, PartySales & { total: number }>();
  const partyOf = (key: unknown, name: unknown) => {
    const k = key === null || key === undefined ? null : String(key);
    const found = parties.get(k) ?? { key: k, name: String(name ?? ''), invoices: 0, netSales: 0, discount: 0, returns: 0, total: 0 };
    parties.set(k, found);
    return found;
  };
  for (const r of sold) {
    const p = partyOf(r.key, r.name);
    p.invoices += num(r.invoices);
    p.total += num(r.total);
    p.discount += num(r.discount);
  }
  for (const r of returned) partyOf(r.key, r.name).returns += num(r.amount);
  return [...parties.values()]
    .map(({ total, ...p }) => ({ ...p, netSales: total - p.returns }))
    .sort((a, b) => b.netSales - a.netSales);
}

export interface CashierSales {
  userId: string;
  name: string;
  invoices: number;
  netSales: number;
  discount: number;
  returns: number;
}

export async function salesByCashier(ctx: DomainContext, period: Period): Promise<CashierSales[]> {
  const rows = await salesAndReturnsBy(ctx, period, {
    sale: 's.cashier_id',
    ret: 'r.user_id',
    nameJoin: (_doc, key) => `LEFT JOIN users u ON u.id = ${key}`,
    name: "coalesce(u.name, '')",
  });
  return rows.map(({ key, ...row }) => ({ userId: key ?? '', ...row }));
}

export interface CounterSales {
  /** null: documents written before the store had counters. */
  deviceId: string | null;
  name: string;
  invoices: number;
  netSales: number;
  discount: number;
  returns: number;
}

export async function salesByCounter(ctx: DomainContext, period: Period, beforeCounters = 'Before counters'): Promise<CounterSales[]> {
  const rows = await salesAndReturnsBy(ctx, period, {
    sale: 's.device_id',
    ret: 'r.device_id',
    nameJoin: (doc, key) => `LEFT JOIN devices d ON d.id = ${key} AND d.store_id = ${doc}.store_id`,
    name: 'd.name',
  });
  return rows.map(({ key, name, ...row }) => ({ deviceId: key, name: key === null || name === '' ? beforeCounters : name, ...row }));
}
