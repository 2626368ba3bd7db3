// Linking a product to a salt (a generic of the store's list) and unlinking it.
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
import { generics, productGenerics } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { genericLinkInput, type GenericLinkInput } from './product_inputs';
import { getProduct } from './product_reads';

const liveLinks = (ctx: DomainContext, productId: string, genericId: string) =>
  and(
    eq(productGenerics.productId, productId),
    eq(productGenerics.genericId, genericId),
    eq(productGenerics.storeId, ctx.storeId),
    isNull(productGenerics.deletedAt),
  );

export async function linkGeneric(ctx: DomainContext, actor: SessionUser, productId: string, raw: GenericLinkInput): Promise<void> {
  assertPermission(actor, 'manage_products');
  const input = validateInput(genericLinkInput, raw);
  const product = await getProduct(ctx, productId);
  const generic = await ctx.db
    .select({ id: generics.id, name: generics.name })
    .from(generics)
    .where(and(eq(generics.id, input.genericId), eq(generics.storeId, ctx.storeId), isNull(generics.deletedAt)))
    .get();
  if (generic === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Salt not found');
  const linked = await ctx.db.select({ id: productGenerics.id }).from(productGenerics).where(liveLinks(ctx, product.id, generic.id)).limit(1).all();
  if (linked.length > 0) throw new DomainError(DomainErrorCode.CONFLICT, `${generic.name} is already linked to this product`);
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(productGenerics).values({
        id,
        storeId: ctx.storeId,
        productId: product.id,
        genericId: generic.id,
        strength: input.strength,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.generic_linked',
      entity: 'product_generics',
      entityId: id,
      details: { productId: product.id, genericId: generic.id },
    }),
  ]);
}

export async function unlinkGeneric(ctx: DomainContext, actor: SessionUser, productId: string, genericId: string): Promise<void> {
  assertPermission(actor, 'manage_products');
  const links = await ctx.db.select({ id: productGenerics.id }).from(productGenerics).where(liveLinks(ctx, productId, genericId)).all();
  if (links.length === 0) throw new DomainError(DomainErrorCode.NOT_FOUND, 'This salt is not linked to the product');
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    ...links.map((link) =>
      queryStep(
        ctx.db
          .update(productGenerics)
          .set({ deletedAt: now, updatedAt: now })
          .where(and(eq(productGenerics.id, link.id), eq(productGenerics.storeId, ctx.storeId), isNull(productGenerics.deletedAt))),
        1,
      ),
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.generic_unlinked',
      entity: 'products',
      entityId: productId,
      details: { genericId },
    }),
  ]);
}
