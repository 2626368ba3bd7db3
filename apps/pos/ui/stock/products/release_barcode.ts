// Releasing a barcode code before it is written onto a product. A code stays with a live
// product (active or not) until someone removes it there; a code left on a deleted product is
// retired in the same plan that reuses it.
import { and, eq, inArray, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, queryStep, type DomainContext, type PlanStep } from '../../data';
import { productBarcodes, products } from '../../data/schema';

export function barcodeTakenText(productName: string, productActive: boolean): string {
  return productActive
    ? `This barcode is already linked to ${productName}`
    : `This barcode is already linked to ${productName}, which is deactivated. Turn it back on in Inventory (Show inactive), or remove the barcode there`;
}

/**
 * The steps that free `code` for a new barcode row: none when no live row has it, one that
 * retires the rows read when their product is deleted or missing. A live product keeps its code:
 * CONFLICT, with the text also on `field`. The rows are retired by id, so a row another PC
 * links meanwhile is not touched and makes the insert fail on the unique live-code index.
 */
export async function releaseBarcodeSteps(ctx: DomainContext, code: string, field: string): Promise<PlanStep[]> {
  const rows = await ctx.db
    .select({
      id: productBarcodes.id,
      productName: products.name,
      productActive: products.isActive,
      productDeletedAt: products.deletedAt,
      productStore: products.storeId,
    })
    .from(productBarcodes)
    .leftJoin(products, and(eq(products.id, productBarcodes.productId), eq(products.storeId, ctx.storeId)))
    .where(and(eq(productBarcodes.storeId, ctx.storeId), eq(productBarcodes.code, code), isNull(productBarcodes.deletedAt)))
    .all();
  const first = rows[0];
  if (first === undefined) return [];
  if (first.productStore !== null && first.productDeletedAt === null) {
    const message = barcodeTakenText(first.productName ?? '', first.productActive === true);
    throw new DomainError(DomainErrorCode.CONFLICT, message, { fieldErrors: { [field]: [message] } });
  }
  const now = ctx.clock.now();
  return [
    queryStep(
      ctx.db
        .update(productBarcodes)
        .set({ deletedAt: now, updatedAt: now })
        .where(
          and(
            eq(productBarcodes.storeId, ctx.storeId),
            inArray(
              productBarcodes.id,
              rows.map((row) => row.id),
            ),
            isNull(productBarcodes.deletedAt),
          ),
        ),
    ),
  ];
}
