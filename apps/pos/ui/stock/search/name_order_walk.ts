// A search for common words answers with the first page of matches in name order. Reading every
// product such words name and sorting them costs as much as the store is large, and walking the
// whole name order costs as much when the matches sit late in it; yet most such pages are found
// among the first few thousand names. So a search first walks the store's name order only as far
// as the name of its NAME_WALK_ROWS-th product, and when that stretch holds a full page, that
// page is the answer: the first `limit` matches of a leading stretch of the order are the first
// `limit` of the whole. Only when it does not does the search read as it would without the walk.
import { sql, type SQL, type SQLWrapper } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { products } from '../../data/schema';
import { searchStoreFilter } from './search_index';

/**
 * Products of the store a search walks in name order before its full read: enough for a page of
 * words common enough to walk for, few enough that the walk costs a few milliseconds.
 */
export const NAME_WALK_ROWS = 2_000;

/** The read of the walk's last name; test contexts find its bounds after it. */
export const NAME_WALK_READ = 'select "walked"."name" from "products" "walked" where "walked"."store_id" = ';

/**
 * True for the products whose names come no later than that of the store's NAME_WALK_ROWS-th
 * product by name (deleted and inactive ones counted too, from the store's name index alone):
 * a leading stretch of any order by name. Never true in a store of fewer products, whose full
 * read is short.
 */
export function inNameWalk(ctx: DomainContext): SQL {
  return sql`${products.name} <= (${sql.raw(NAME_WALK_READ)}${ctx.storeId} order by "walked"."name" limit 1 offset ${NAME_WALK_ROWS - 1})`;
}

/**
 * The page a search reads: first through the walk (`read` given the walk's condition), and
 * when that finds fewer than `limit` rows, through the full read (`read` given none).
 */
export async function pageThroughNameWalk<T>(walk: SQL | undefined, limit: number, read: (within: SQL | undefined) => Promise<T[]>): Promise<T[]> {
  if (walk !== undefined) {
    const walked = await read(walk);
    if (walked.length >= limit) return walked;
  }
  return read(undefined);
}

/**
 * The store condition and the words' narrowing of one of those reads. Within the walk no word
 * narrows: the read goes down the store's name index to the walk's last name at most, testing
 * each product (its own salts looked up), and stops at a page.
 */
export function nameWalkRead(column: SQLWrapper, storeId: string, narrowing: readonly boolean[], within: SQL | undefined) {
  const read = within === undefined ? narrowing : narrowing.map(() => false);
  return { store: searchStoreFilter(column, storeId, read), narrowing: read, eachSalt: within !== undefined };
}
