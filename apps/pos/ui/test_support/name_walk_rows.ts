// Searches with the name-order walk ending sooner: a context whose reads end the walk at the
// `rows`-th name of the store, or at its own end if that comes first. With 0 the walk finds
// nothing and every search reads as it did before the walk; small bounds put a page's end
// before, at and after the walk's end on a small store.
import { createQueryBuilder, type DomainContext, type NativeDriver } from '../data';
import { NAME_WALK_READ } from '../stock';

/** The statement with the walk ending at the `rows`-th name (at most its own); the same text when it has no walk. */
export function withNameWalkRows(sql: string, rows: number): string {
  const start = sql.indexOf(NAME_WALK_READ);
  if (start < 0) return sql;
  const bound = sql.indexOf(' limit 1 offset ?', start);
  if (bound < 0) throw new Error('the name walk has no row bound');
  return `${sql.slice(0, bound)} limit ${Math.min(rows, 1)} offset min(?, ${rows - 1})${sql.slice(bound + ' limit 1 offset ?'.length)}`;
}

/** The context's reads with the walk ending at the `rows`-th name; `walked` counts the statements holding a walk. */
export function nameWalkRows(ctx: DomainContext, rows: number, walked = { count: 0 }): DomainContext {
  const driver: NativeDriver = {
    ...ctx.driver,
    query(sql, params, method) {
      const bounded = withNameWalkRows(sql, rows);
      if (bounded !== sql) walked.count += 1;
      return ctx.driver.query(bounded, params, method);
    },
    batch: (steps) => ctx.driver.batch(steps),
  };
  return { ...ctx, driver, db: createQueryBuilder(driver) };
}
