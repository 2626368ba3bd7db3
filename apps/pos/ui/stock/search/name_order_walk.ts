// A search for common words answers with the first page of matches in name order. Reading every
// product such words name and sorting them costs as much as the store is large, and walking the
// whole name order costs as much when the matches sit late in it; yet most such pages are found
// among the first few thousand names. So a search first looks only at the first NAME_WALK_ROWS
// live products in its name order, and when they hold a full page, that page is the answer:
// the first `limit` matches of a leading stretch of the order are the first `limit` of the whole.
// Only when they do not does the search read as it would without the walk.
import { sql, type SQL, type SQLWrapper } from 'drizzle-orm';

import { storeFilter, type DomainContext } from '../../data';
import { products } from '../../data/schema';
import { searchStoreFilter } from './search_index';

/**
 * Live products a search looks at in name order before its full read: enough for a page of
 * words common enough to walk for, few enough that the walk costs a few milliseconds.
 */
export const NAME_WALK_ROWS = 2_000;

/** How equal names are ordered: by id (the selling screen) or in the order they were written. */
export type NameTieBreak = 'id' | 'rowid';

/** The start of the walk's read; test contexts find its row bound after it. */
export const NAME_WALK_READ = 'select "walked"."id" from "products" "walked" where "walked"."store_id" = ';

/**
 * True for the products among the store's first NAME_WALK_ROWS live ones (active ones only when
 * `activeOnly`) in the order by name and then `tieBreak`, which must be the order of the read
 * it narrows. The walk goes down the store's name index.
 */
export function inNameWalk(ctx: DomainContext, tieBreak: NameTieBreak, activeOnly: boolean): SQL {
  const active = activeOnly ? sql.raw(' and "walked"."is_active" = 1') : sql.raw('');
  return sql`${products.id} in (${sql.raw(NAME_WALK_READ)}${ctx.storeId} and "walked"."deleted_at" is null${active} order by "walked"."name", "walked".${sql.raw(
    tieBreak === 'id' ? '"id"' : 'rowid',
  )} limit ${NAME_WALK_ROWS})`;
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
 * narrows and the store is only filtered: its few products are looked up by id and each tested,
 * rather than the index or the store's name order read again.
 */
export function nameWalkRead(column: SQLWrapper, storeId: string, narrowing: readonly boolean[], within: SQL | undefined) {
  if (within === undefined) return { store: searchStoreFilter(column, storeId, narrowing), narrowing };
  return { store: storeFilter(column, storeId), narrowing: narrowing.map(() => false) };
}
