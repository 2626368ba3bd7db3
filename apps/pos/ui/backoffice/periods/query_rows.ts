// Small helpers through which reports read the store database with plain SQL and turn its
// numbers into what they show.
import type { DomainContext } from '../../data';

/**
 * Runs `sql` with db_query "all" and names each row's columns, in column order, by `fields`.
 * The bridge answers rows as arrays of values or as objects; both come out alike.
 */
export async function queryRows<F extends string>(
  ctx: DomainContext,
  sql: string,
  params: readonly unknown[],
  fields: readonly F[],
): Promise<Record<F, unknown>[]> {
  const { rows } = await ctx.driver.query(sql, params, 'all');
  if (!Array.isArray(rows)) return [];
  return rows.map((row: unknown) => {
    const values = Array.isArray(row) ? row : Object.values(row as Record<string, unknown>);
    const record = {} as Record<F, unknown>;
    fields.forEach((field, i) => {
      record[field] = values[i];
    });
    return record;
  });
}

/** A column value as a number; SQL's null (an empty sum, say) is 0. */
export function num(x: unknown): number {
  if (x === null || x === undefined) return 0;
  return typeof x === 'number' ? x : Number(x);
}

/** A sum of qty × unit_cost_base (paisa × 10,000) in paisa. */
export function costFromRaw(x: unknown): number {
  return Math.round(num(x) / 10_000);
}

/** part of whole as a percentage with two decimals; 0 when there is no whole. */
export function percentOf(part: number, whole: number): number {
  return whole > 0 ? Math.round((part * 10_000) / whole) / 100 : 0;
}
