// Changing, switching off and on, and deleting a product. A product with any stock, sale or
// bill behind it is never deleted: the owner deactivates it instead, so its history still reads.
import { and, eq, isNull } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { productBarcodes, productGenerics, products, productUnits } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { productUpdateInput, type ProductInput } from './product_inputs';
import { productInUse } from './product_use';
import { getProduct, type Product } from './product_reads';

export const PRODUCT_IN_USE = "This product has stock, sales or bills against it, so it can't be deleted. Deactivate it instead.";

const liveProduct = (ctx: DomainContext, id: string) =>
  and(eq(products.id, id), eq(products.storeId, ctx.storeId), isNull(products.deletedAt));

/** Replaces every field of the product; absent fields take their defaults. Answers the product read back. */
export async function updateProduct(ctx: DomainContext, actor: SessionUser, id: string, raw: ProductInput): Promise<Product> {
  assertPermission(actor, 'manage_products');
  const input = validateInput(productUpdateInput, raw);
  const product = await getProduct(ctx, id);
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(products).set({ ...input, updatedAt: ctx.clock.now() }).where(liveProduct(ctx, product.id)), 1),
    auditStep(ctx, { userId: actor.id, action: 'catalog.product_updated', entity: 'products', entityId: product.id }),
  ]);
  return getProduct(ctx, product.id);
}

export async function setProductActive(ctx: DomainContext, actor: SessionUser, id: string, active: boolean): Promise<void> {
  assertPermission(actor, 'manage_products');
  const product = await getProduct(ctx, id);
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(products).set({ isActive: active, updatedAt: ctx.clock.now() }).where(liveProduct(ctx, product.id)), 1),
    auditStep(ctx, {
      userId: actor.id,
      action: active ? 'catalog.product_activated' : 'catalog.product_deactivated',
      entity: 'products',
      entityId: product.id,
    }),
  ]);
}

/** Retires a product never used, with its units, barcodes and salt links. */
export async function deleteProduct(ctx: DomainContext, actor: SessionUser, id: string): Promise<void> {
  assertPermission(actor, 'manage_products');
  const product = await getProduct(ctx, id);
  if (await productInUse(ctx, product.id)) throw new DomainError(DomainErrorCode.CONFLICT, PRODUCT_IN_USE);
  const now = ctx.clock.now();
  const retired = { deletedAt: now, updatedAt: now };
  const ofProduct = <T extends typeof productUnits | typeof productBarcodes | typeof productGenerics>(table: T) =>
    and(eq(table.productId, product.id), eq(table.storeId, ctx.storeId), isNull(table.deletedAt));
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(productUnits).set(retired).where(ofProduct(productUnits))),
    queryStep(ctx.db.update(productBarcodes).set(retired).where(ofProduct(productBarcodes))),
    queryStep(ctx.db.update(productGenerics).set(retired).where(ofProduct(productGenerics))),
    queryStep(ctx.db.update(products).set(retired).where(liveProduct(ctx, product.id)), 1),
    auditStep(ctx, { userId: actor.id, action: 'catalog.product_deleted', entity: 'products', entityId: product.id }),
  ]);
}
