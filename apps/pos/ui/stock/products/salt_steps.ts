// The salts of a new product as plan steps. Generic names are unique per store over all rows,
// retired ones included, so a salt whose name a retired generic holds (in any letter case)
// brings that row back instead of adding a second one that the unique index would refuse.
import { and, eq, isNotNull } from 'drizzle-orm';

import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { generics, productGenerics } from '../../data/schema';

interface IndexedGeneric {
  id: string;
  live: boolean;
}

/** Every generic of the store by lower-cased name, a live row winning over a retired one. */
async function genericsByName(ctx: DomainContext): Promise<Map<string, IndexedGeneric>> {
  const rows = await ctx.db
    .select({ id: generics.id, name: generics.name, deletedAt: generics.deletedAt })
    .from(generics)
    .where(eq(generics.storeId, ctx.storeId))
    .all();
  const index = new Map<string, IndexedGeneric>();
  for (const row of rows) {
    const key = row.name.toLowerCase();
    const live = row.deletedAt === null;
    if (!index.get(key)?.live) index.set(key, { id: row.id, live });
  }
  return index;
}

/**
 * For each salt in order: its generic (reused, revived or made with the salt's spelling), then
 * one link of the product to it; a generic named twice, in any case, is linked once.
 */
export async function saltSteps(
  ctx: DomainContext,
  productId: string,
  salts: readonly { name: string; strength: string }[],
): Promise<PlanStep[]> {
  if (salts.length === 0) return [];
  const index = await genericsByName(ctx);
  const now = ctx.clock.now();
  const linked = new Set<string>();
  const steps: PlanStep[] = [];
  for (const salt of salts) {
    const key = salt.name.toLowerCase();
    let generic = index.get(key);
    if (generic === undefined) {
      generic = { id: ctx.ids.newId(), live: true };
      steps.push(
        queryStep(
          ctx.db.insert(generics).values({ id: generic.id, storeId: ctx.storeId, name: salt.name, createdAt: now, updatedAt: now }),
        ),
      );
      index.set(key, generic);
    } else if (!generic.live) {
      steps.push(
        queryStep(
          ctx.db
            .update(generics)
            .set({ deletedAt: null, updatedAt: now })
            .where(and(eq(generics.id, generic.id), eq(generics.storeId, ctx.storeId), isNotNull(generics.deletedAt))),
          1,
        ),
      );
      generic.live = true;
    }
    if (linked.has(generic.id)) continue;
    linked.add(generic.id);
    steps.push(
      queryStep(
        ctx.db.insert(productGenerics).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          productId,
          genericId: generic.id,
          strength: salt.strength,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }
  return steps;
}
