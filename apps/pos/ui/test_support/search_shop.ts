// Products for search tests written straight into the store: each with its maker and salts
// (reference rows made once per name), some salt links removed, some products deleted.
import { queryStep, type DomainContext, type PlanStep } from '../data';
import { generics, manufacturers, productGenerics, products } from '../data/schema';

export interface ProductSpec {
  name: string;
  strength?: string;
  dosageForm?: string;
  maker?: string;
  salts?: string[];
  /** Salt links that were removed. */
  removedSalts?: string[];
  deleted?: boolean;
  inactive?: boolean;
}

let seq = 0;

/** The plan steps that write the products, their makers, salts and salt links. */
export function catalogueSteps(ctx: DomainContext, specs: ProductSpec[]): PlanStep[] {
  const now = ctx.clock.now();
  const steps: PlanStep[] = [];
  const ids = new Map<string, string>();
  const refId = (table: typeof manufacturers | typeof generics, name: string) => {
    const key = `${table === manufacturers ? 'm' : 'g'}:${name}`;
    let id = ids.get(key);
    if (id === undefined) {
      id = `ref-${++seq}`;
      ids.set(key, id);
      steps.push(queryStep(ctx.db.insert(table).values({ id, storeId: ctx.storeId, name, createdAt: now, updatedAt: now })));
    }
    return id;
  };
  for (const spec of specs) {
    const id = `p-${++seq}`;
    steps.push(
      queryStep(
        ctx.db.insert(products).values({
          id,
          storeId: ctx.storeId,
          name: spec.name,
          strength: spec.strength ?? '',
          dosageForm: spec.dosageForm ?? '',
          manufacturerId: spec.maker === undefined ? null : refId(manufacturers, spec.maker),
          createdAt: now,
          updatedAt: now,
          deletedAt: spec.deleted ? now : null,
          isActive: !spec.inactive,
        }),
      ),
    );
    const link = (salt: string, removed: boolean) =>
      queryStep(
        ctx.db.insert(productGenerics).values({
          id: `pg-${++seq}`,
          storeId: ctx.storeId,
          productId: id,
          genericId: refId(generics, salt),
          createdAt: now,
          updatedAt: now,
          deletedAt: removed ? now : null,
        }),
      );
    for (const salt of spec.salts ?? []) steps.push(link(salt, false));
    for (const salt of spec.removedSalts ?? []) steps.push(link(salt, true));
  }
  return steps;
}
