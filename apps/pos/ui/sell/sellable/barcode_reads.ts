// A scanned or typed code looked up among the store's live barcodes. A scanner types the code
// as keys, so the text is trimmed before it is compared; the code itself is bound, never a
// pattern.
import { and, eq, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { productBarcodes, products } from '../../data/schema';
import { sellableProducts, type SellableProduct } from './sellable_products';

/** Told a found barcode's product and unit as soon as they are known, before its record is read. */
export type BarcodeFound = (productId: string, unitId: string) => void;

/** The product of the live barcode equal to the trimmed code, with the barcode's unit preferred. */
export async function findByBarcode(ctx: DomainContext, code: string, found?: BarcodeFound): Promise<SellableProduct | null> {
  const text = code.trim();
  if (text === '') return null;
  const barcode = await ctx.db
    .select({ productId: productBarcodes.productId, unitId: productBarcodes.unitId })
    .from(productBarcodes)
    .where(and(eq(productBarcodes.storeId, ctx.storeId), eq(productBarcodes.code, text), isNull(productBarcodes.deletedAt)))
    .get();
  if (barcode === undefined) return null;
  // The record's reads go first: the row waits for them, the quote only after the row.
  const records = sellableProducts(ctx, [barcode.productId], new Map([[barcode.productId, barcode.unitId]]));
  found?.(barcode.productId, barcode.unitId);
  const [record] = await records;
  return record ?? null;
}

export interface BarcodeOwner {
  name: string;
  isActive: boolean;
}

/**
 * Who holds the code, active or not: the selling screen tells a deactivated product's barcode
 * apart from an unknown one. Null when no live barcode has it or its product is deleted.
 */
export async function barcodeOwner(ctx: DomainContext, code: string): Promise<BarcodeOwner | null> {
  const text = code.trim();
  if (text === '') return null;
  const row = await ctx.db
    .select({ name: products.name, isActive: products.isActive })
    .from(productBarcodes)
    .innerJoin(products, eq(products.id, productBarcodes.productId))
    .where(
      and(
        eq(productBarcodes.storeId, ctx.storeId),
        eq(productBarcodes.code, text),
        isNull(productBarcodes.deletedAt),
        eq(products.storeId, ctx.storeId),
        isNull(products.deletedAt),
      ),
    )
    .get();
  return row ?? null;
}
