// Linking barcodes to a product's units: a scanned code then adds one of that unit. Linking
// frees a code left on a deleted product; a code on a live product must be removed there first.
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
import { productBarcodes } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { barcodeLinkInput, barcodeUnitInput, type BarcodeLinkInput } from './product_inputs';
import { getProduct } from './product_reads';
import { releaseBarcodeSteps } from './release_barcode';
import { findUnit, type ProductUnit } from './unit_reads';

export type ProductBarcode = typeof productBarcodes.$inferSelect;

const liveBarcode = (ctx: DomainContext, barcodeId: string) =>
  and(eq(productBarcodes.id, barcodeId), eq(productBarcodes.storeId, ctx.storeId), isNull(productBarcodes.deletedAt));

async function findBarcode(ctx: DomainContext, barcodeId: string): Promise<ProductBarcode | null> {
  return (await ctx.db.select().from(productBarcodes).where(liveBarcode(ctx, barcodeId)).get()) ?? null;
}

/** The product's live unit `unitId`, else VALIDATION "Choose a unit of this product". */
async function unitOfProduct(ctx: DomainContext, productId: string, unitId: string): Promise<ProductUnit> {
  const unit = await findUnit(ctx, unitId);
  if (unit === null || unit.productId !== productId) {
    const message = 'Choose a unit of this product';
    throw new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors: { unitId: [message] } });
  }
  return unit;
}

/** Links `code` to one of the product's units; answers the new barcode row. */
export async function linkBarcode(
  ctx: DomainContext,
  actor: SessionUser,
  productId: string,
  raw: BarcodeLinkInput,
): Promise<ProductBarcode> {
  assertPermission(actor, 'link_barcode');
  const input = validateInput(barcodeLinkInput, raw);
  const product = await getProduct(ctx, productId);
  const unit = await unitOfProduct(ctx, product.id, input.unitId);
  const release = await releaseBarcodeSteps(ctx, input.code, 'code');
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    ...release,
    queryStep(
      ctx.db.insert(productBarcodes).values({
        id,
        storeId: ctx.storeId,
        productId: product.id,
        unitId: unit.id,
        code: input.code,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.barcode_linked',
      entity: 'product_barcodes',
      entityId: id,
      details: { productId: product.id, code: input.code },
    }),
  ]);
  const row = await findBarcode(ctx, id);
  if (row === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Barcode not found');
  return row;
}

/** Moves a barcode to another unit of the same product; the unit it is on already changes nothing. */
export async function changeBarcodeUnit(ctx: DomainContext, actor: SessionUser, barcodeId: string, unitId: string): Promise<void> {
  assertPermission(actor, 'link_barcode');
  const input = validateInput(barcodeUnitInput, { unitId });
  const barcode = await findBarcode(ctx, barcodeId);
  if (barcode === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Barcode not found');
  const unit = await unitOfProduct(ctx, barcode.productId, input.unitId);
  if (unit.id === barcode.unitId) return;
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(productBarcodes).set({ unitId: unit.id, updatedAt: ctx.clock.now() }).where(liveBarcode(ctx, barcode.id)), 1),
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.barcode_unit_changed',
      entity: 'product_barcodes',
      entityId: barcode.id,
      details: { productId: barcode.productId, code: barcode.code, unit: unit.name },
    }),
  ]);
}

/** Removes a live barcode; one already gone fails the plan with GUARD_FAILED. */
export async function unlinkBarcode(ctx: DomainContext, actor: SessionUser, barcodeId: string): Promise<void> {
  assertPermission(actor, 'link_barcode');
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(productBarcodes).set({ deletedAt: now, updatedAt: now }).where(liveBarcode(ctx, barcodeId)), 1),
    auditStep(ctx, { userId: actor.id, action: 'catalog.barcode_unlinked', entity: 'product_barcodes', entityId: barcodeId }),
  ]);
}
