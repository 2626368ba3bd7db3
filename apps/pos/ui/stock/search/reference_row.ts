// The manufacturer or category a new product is filed under, by name. The store's unique name
// indexes cover retired rows too, so a retired row of the same name is brought back rather than
// a second one inserted (which the index would refuse).
import { and, eq, isNotNull } from 'drizzle-orm';

import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { categories, manufacturers } from '../../data/schema';

type ReferenceTable = typeof manufacturers | typeof categories;

export interface ReferenceRow {
  id: string;
  /** What the plan must do first: nothing, revive the retired row, or insert a new one. */
  steps: PlanStep[];
}

/**
 * The store's row of that name (compared lower-cased), a live one winning over a retired one,
 * which is revived; without either, a new row with the name as given.
 */
export async function referenceRow(ctx: DomainContext, table: ReferenceTable, name: string, now: number): Promise<ReferenceRow> {
  const wanted = name.toLowerCase();
  const rows = (
    await ctx.db.select({ id: table.id, name: table.name, deletedAt: table.deletedAt }).from(table).where(eq(table.storeId, ctx.storeId)).all()
  ).filter((row) => row.name.toLowerCase() === wanted);
  const found = rows.find((row) => row.deletedAt === null) ?? rows[0];
  if (found === undefined) {
    const id = ctx.ids.newId();
    return {
      id,
      steps: [queryStep(ctx.db.insert(table).values({ id, storeId: ctx.storeId, name, createdAt: now, updatedAt: now }))],
    };
  }
  if (found.deletedAt === null) return { id: found.id, steps: [] };
  const revive = ctx.db
    .update(table)
    .set({ deletedAt: null, updatedAt: now })
    .where(and(eq(table.id, found.id), eq(table.storeId, ctx.storeId), isNotNull(table.deletedAt)));
  return { id: found.id, steps: [queryStep(revive, 1)] };
}
