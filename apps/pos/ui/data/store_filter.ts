// The store condition for reads that must not be served by an index that starts with the store.
// The database keeps no statistics, so with `store_id = ?` the planner takes a (store, name) or
// (store, expiry) index and walks it over every row of the store, reading the table a page at a
// time in that index's order: many times slower than a plain scan, or the primary key or the
// product index that the rest of the condition could use. The unary plus keeps the term a
// filter only; the store id stays a bound value.
import { sql, type SQL, type SQLWrapper } from 'drizzle-orm';

/** `column = storeId`, tested on each row rather than looked up through an index. */
export function storeFilter(column: SQLWrapper, storeId: string): SQL {
  return sql`+${column} = ${storeId}`;
}
