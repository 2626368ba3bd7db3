// Seed builders for the rows around a product: its maker, its barcodes and its salts, written as
// plain inserts (the product operations' checks are not what these tests are about).
import { runPlan, queryStep, type DomainContext } from '../data';
import { generics, manufacturers, productBarcodes, productGenerics } from '../data/schema';

/** A manufacturer row; answers its id. */
export async function seedManufacturer(ctx: DomainContext, name: string): Promise<string> {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [queryStep(ctx.db.insert(manufacturers).values({ id, storeId: ctx.storeId, name, createdAt: now, updatedAt: now }))]);
  return id;
}

/** A live barcode of the product on one of its units; answers its id. */
export async function seedBarcode(ctx: DomainContext, productId: string, unitId: string, code: string): Promise<string> {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(ctx.db.insert(productBarcodes).values({ id, storeId: ctx.storeId, productId, unitId, code, createdAt: now, updatedAt: now })),
  ]);
  return id;
}

/** Generic rows by name; answers their ids in the same order. */
export async function seedGenerics(ctx: DomainContext, names: readonly string[]): Promise<string[]> {
  const now = ctx.clock.now();
  const ids = names.map(() => ctx.ids.newId());
  await runPlan(
    ctx.driver,
    names.map((name, i) => queryStep(ctx.db.insert(generics).values({ id: ids[i], storeId: ctx.storeId, name, createdAt: now, updatedAt: now }))),
  );
  return ids;
}

/** Live salt links of a product: each generic with its strength. */
export async function seedSalts(
  ctx: DomainContext,
  productId: string,
  salts: readonly { genericId: string; strength?: string }[],
): Promise<void> {
  const now = ctx.clock.now();
  await runPlan(
    ctx.driver,
    salts.map((salt) =>
      queryStep(
        ctx.db.insert(productGenerics).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          productId,
          genericId: salt.genericId,
          strength: salt.strength ?? '',
          createdAt: now,
          updatedAt: now,
        }),
      ),
    ),
  );
}
