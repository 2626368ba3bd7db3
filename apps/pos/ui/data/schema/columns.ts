// Column shapes shared by the store tables, so that every table spells its key, its store,
// its times, its flags and its optional texts the same way the migrations do.
import { sql, type SQL } from 'drizzle-orm';
import { integer, text } from 'drizzle-orm/sqlite-core';

/** `id` (text primary key made by the writer) and `store_id`: the first two columns. */
export const businessKey = () => ({
  id: text('id').primaryKey(),
  storeId: text('store_id').notNull(),
});

/** The three times that close every business table. */
export const lifeTimes = () => ({
  createdAt: integer('created_at').notNull(),
  updatedAt: integer('updated_at').notNull(),
  deletedAt: integer('deleted_at'),
});

/** A 0/1 column read and written as false/true; the migrations write its default as a word. */
export const flag = (name: string, initial: boolean) =>
  integer(name, { mode: 'boolean' }).notNull().default(initial);

/** Text that may be empty but is never NULL. */
export const optionalText = (name: string) => text(name).notNull().default('');

/** The values of an enumeration as the SQL list of a CHECK: 'a', 'b', … */
export const valueList = (values: readonly string[]): SQL =>
  sql.raw(values.map((v) => `'${v.replaceAll("'", "''")}'`).join(', '));
