// The salts of a new product as plan steps. Each salt's generic is found, revived or made
// through the shared reference-row rule (generic names are unique per store over all rows,
// retired ones included).
import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { generics, productGenerics } from '../../data/schema';
import { referenceIndex, type ReferenceIndex } from '../search/reference_row';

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
  const now = ctx.clock.now();
  return saltLinkSteps(ctx, await referenceIndex(ctx, generics, now), productId, salts, now);
}

/**
 * `saltSteps` against an index already read, for a caller that makes several products in one
 * plan: each salt's generic steps, then one link per generic, stamped `now`.
 */
export function saltLinkSteps(
  ctx: DomainContext,
  index: ReferenceIndex,
  productId: string,
  salts: readonly { name: string; strength: string }[],
  now: number,
): PlanStep[] {
  const linked = new Set<string>();
  const steps: PlanStep[] = [];
  for (const salt of salts) {
    const generic = index.resolve(salt.name);
    steps.push(...generic.steps);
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
