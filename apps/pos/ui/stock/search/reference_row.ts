// The manufacturer, category or generic a product is filed under, by name. The store's unique
// name indexes cover retired rows too, so a retired row of the same name is brought back rather
// than a second one inserted (which the index would refuse).
import { and, eq, isNotNull } from 'drizzle-orm';

import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { categories, generics, manufacturers } from '../../data/schema';

export type ReferenceTable = typeof manufacturers | typeof categories | typeof generics;

export interface ReferenceRow {
  id: string;
  /** What the plan must do first: nothing, revive the retired row, or insert a new one. */
  steps: PlanStep[];
}

/** Names resolved against one read of a table; each name key is made or revived at most once. */
export interface ReferenceIndex {
  /** The row of that name as `ReferenceRow`; a later call with the same key answers no steps. */
  resolve(name: string): ReferenceRow;
}

/** The default name key: names that differ only in letter case are one row. */
export const lowerCaseKey = (name: string): string => name.toLowerCase();

/**
 * Reads the store's rows of `table` once and resolves names by `keyOf`: a live row of the key
 * wins, else a retired one is revived (guarded: exactly one row), else a new row is made with
 * the name as given. Every step is stamped `now`.
 */
export async function referenceIndex(
  ctx: DomainContext,
  table: ReferenceTable,
  now: number,
  keyOf: (name: string) => string = lowerCaseKey,
): Promise<ReferenceIndex> {
  const rows = await ctx.db
    .select({ id: table.id, name: table.name, deletedAt: table.deletedAt })
    .from(table)
    .where(eq(table.storeId, ctx.storeId))
    .all();
  const known = new Map<string, { id: string; live: boolean }>();
  for (const row of rows) {
    const key = keyOf(row.name);
    const live = row.deletedAt === null;
    if (!known.get(key)?.live) known.set(key, { id: row.id, live });
  }
  return {
    resolve(name) {
      const key = keyOf(name);
      const found = known.get(key);
      if (found === undefined) {
        const id = ctx.ids.newId();
        known.set(key, { id, live: true });
        return {
          id,
          steps: [queryStep(ctx.db.insert(table).values({ id, storeId: ctx.storeId, name, createdAt: now, updatedAt: now }))],
        };
      }
      if (found.live) return { id: found.id, steps: [] };
      found.live = true;
      const revive = ctx.db
        .update(table)
        .set({ deletedAt: null, updatedAt: now })
        .where(and(eq(table.id, found.id), eq(table.storeId, ctx.storeId), isNotNull(table.deletedAt)));
      return { id: found.id, steps: [queryStep(revive, 1)] };
    },
  };
}

/** One name resolved on its own (compared lower-cased). */
export async function referenceRow(ctx: DomainContext, table: ReferenceTable, name: string, now: number): Promise<ReferenceRow> {
  return (await referenceIndex(ctx, table, now)).resolve(name);
}
