// The typed query builder over the store schema. Statements render as SQLite text with lower-case
// keywords, double-quoted identifiers and "?" placeholders, and run through the native driver.
// db_query sends rows as value lists without column names; the builder always lists the columns
// it selects and maps each row by that list (camelCase keys, flags as true/false).
//
// The builder is made without the schema: every read names its tables, so it has no use for the
// relational query API, and handing it the schema would make every boot walk every table's
// definition and pull the tables of every area into the page's first script.
import { sql, type SQL } from 'drizzle-orm';
import { drizzle, type SqliteRemoteDatabase } from 'drizzle-orm/sqlite-proxy';

import type { NativeDriver } from './driver';

export type QueryBuilder = SqliteRemoteDatabase;

/**
 * An SQL fragment with its own bound values, made with the `sql` template. Used where a value is
 * computed inside a plan (an audit row's details, a document number): the values stay
 * parameters, so no text of the user ever becomes SQL text.
 */
export type SqlFragment = SQL;
export { sql };

export function createQueryBuilder(driver: Pick<NativeDriver, 'query'>): QueryBuilder {
  return drizzle(async (text, params, method) => (await driver.query(text, params, method)) as { rows: unknown[] });
}
