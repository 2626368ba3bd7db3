// Searches as they ran before the store's search indexes: a context whose every read of an index
// (and of the names it marks) is replaced by one naming every entry, so each search applies its
// own rules to every product, maker and salt. Whatever a search answers through it, it must
// answer through the real context too.
import { createQueryBuilder, type DomainContext, type NativeDriver } from '../data';
import { NAME_INDEX_READ, SEARCH_INDEX_READ } from '../stock';

/** Every entry, the bound expression kept (and ignored) so the parameters stay in place. */
const EVERY_ENTRY = 'select rid from product_search_rows where ? is not null';
const EVERY_NAME_ENTRY = 'select rid from name_search_rows where ? is not null';

/** The marked names' read, and the same read of every name in its place. */
const MARKED_NAMES = 'select "product_id" from "product_search_rows" where "wide" = 1';
const EVERY_NAME = 'select "product_id" from "product_search_rows"';

/** The statement with each read of the search index replaced; the same text when it has none. */
export function withoutSearchIndex(sql: string): string {
  return sql
    .replaceAll(`${SEARCH_INDEX_READ}?`, EVERY_ENTRY)
    .replaceAll(`${NAME_INDEX_READ}?`, EVERY_NAME_ENTRY)
    .replaceAll(MARKED_NAMES, EVERY_NAME);
}

/** The context's reads without the index; `replaced` counts the statements that read it. */
export function searchIndexOff(ctx: DomainContext, replaced = { count: 0 }): DomainContext {
  const driver: NativeDriver = {
    ...ctx.driver,
    query(sql, params, method) {
      const plain = withoutSearchIndex(sql);
      if (plain !== sql) replaced.count += 1;
      return ctx.driver.query(plain, params, method);
    },
    batch: (steps) => ctx.driver.batch(steps),
  };
  return { ...ctx, driver, db: createQueryBuilder(driver) };
}
