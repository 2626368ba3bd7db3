// What the bill editor points out before posting: batches expired or close to it, an MRP below
// the product's previous batch, and an invoice number already entered for the supplier. None
// of it blocks posting; a distributor's bill is recorded as it was delivered.
import { aliasedTable, and, asc, desc, eq, inArray, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { batches, productUnits, purchaseLines } from '../../data/schema';
import { formatPaisa } from '../../kit/format';
import { divideRoundHalfUp, formatExpiry, isExpired } from '../../stock';
import { findInvoiceDuplicates, loadPurchase } from './purchase_reads';

export type PurchaseWarningCode = 'expired' | 'expiry_soon' | 'lower_mrp' | 'duplicate_invoice';

export interface PurchaseWarning {
  /** The line the warning is about; "" for the whole bill. */
  lineId: string;
  code: PurchaseWarningCode;
  message: string;
}

/** Six months, as 182 days: a batch that sells out more slowly than that may expire on the shelf. */
export const EXPIRY_SOON_MS = 15_724_800_000;

interface WarnedLine {
  id: string;
  productId: string;
  batchNo: string;
  expiry: number;
  mrp: number;
  /** null when the unit row is missing. */
  unitName: string | null;
  unitFactor: number | null;
}

interface PreviousBatch {
  productId: string;
  mrpPerPack: number;
  packFactor: number | null;
}

/** The bill's live lines in line order, each with its unit looked up by id, deleted units too. */
async function warnedLines(ctx: DomainContext, purchaseId: string): Promise<WarnedLine[]> {
  return ctx.db
    .select({
      id: purchaseLines.id,
      productId: purchaseLines.productId,
      batchNo: purchaseLines.batchNo,
      expiry: purchaseLines.expiry,
      mrp: purchaseLines.mrp,
      unitName: productUnits.name,
      unitFactor: productUnits.factor,
    })
    .from(purchaseLines)
    .leftJoin(productUnits, eq(productUnits.id, purchaseLines.unitId))
    .where(and(eq(purchaseLines.purchaseId, purchaseId), eq(purchaseLines.storeId, ctx.storeId), isNull(purchaseLines.deletedAt)))
    .orderBy(asc(purchaseLines.createdAt), asc(purchaseLines.id))
    .all();
}

/** Each product's most recently created live batch (any status), with its pack unit's factor. */
async function previousBatches(ctx: DomainContext, productIds: string[]): Promise<Map<string, PreviousBatch>> {
  if (productIds.length === 0) return new Map();
  const newer = aliasedTable(batches, 'newer');
  const rows = await ctx.db
    .select({ productId: batches.productId, mrpPerPack: batches.mrpPerPack, packFactor: productUnits.factor })
    .from(batches)
    .leftJoin(productUnits, eq(productUnits.id, batches.packUnitId))
    .where(
      and(
        inArray(batches.productId, productIds),
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
        eq(
          batches.id,
          ctx.db
            .select({ id: newer.id })
            .from(newer)
            .where(and(eq(newer.productId, batches.productId), eq(newer.storeId, ctx.storeId), isNull(newer.deletedAt)))
            .orderBy(desc(newer.createdAt), desc(newer.id))
            .limit(1),
        ),
      ),
    )
    .all();
  return new Map(rows.map((row) => [row.productId, row]));
}

function expiryWarning(line: WarnedLine, now: number): PurchaseWarning | null {
  const month = formatExpiry(line.expiry);
  if (isExpired(line.expiry, now)) {
    return {
      lineId: line.id,
      code: 'expired',
      message: `Batch ${line.batchNo} expired ${month}. It cannot be sold; receive it only to claim it from the supplier`,
    };
  }
  if (line.expiry - now < EXPIRY_SOON_MS) {
    return { lineId: line.id, code: 'expiry_soon', message: `Batch ${line.batchNo} expires ${month}, in under 6 months` };
  }
  return null;
}

function lowerMrpWarning(line: WarnedLine, previous: PreviousBatch | undefined): PurchaseWarning | null {
  if (previous === undefined || previous.packFactor === null || line.unitFactor === null || line.unitName === null) return null;
  // Per base unit, in exact integers: line mrp / line factor < batch mrp / pack factor.
  if (BigInt(line.mrp) * BigInt(previous.packFactor) >= BigInt(previous.mrpPerPack) * BigInt(line.unitFactor)) return null;
  const previousPerUnit = Number(divideRoundHalfUp(BigInt(previous.mrpPerPack) * BigInt(line.unitFactor), BigInt(previous.packFactor)));
  return {
    lineId: line.id,
    code: 'lower_mrp',
    message: `MRP ${formatPaisa(line.mrp)} per ${line.unitName} is lower than the previous batch (${formatPaisa(previousPerUnit)})`,
  };
}

/** The warnings of a live bill: each line's in line order, then the bill's own. */
export async function purchaseWarnings(ctx: DomainContext, purchaseId: string): Promise<PurchaseWarning[]> {
  const purchase = await loadPurchase(ctx, purchaseId);
  const now = ctx.clock.now();
  const lines = await warnedLines(ctx, purchaseId);
  const [previous, duplicates] = await Promise.all([
    previousBatches(ctx, [...new Set(lines.map((line) => line.productId))]),
    findInvoiceDuplicates(ctx, purchase.supplierId, purchase.supplierInvoiceNo),
  ]);

  const warnings: PurchaseWarning[] = [];
  for (const line of lines) {
    for (const warning of [expiryWarning(line, now), lowerMrpWarning(line, previous.get(line.productId))]) {
      if (warning !== null) warnings.push(warning);
    }
  }
  if (duplicates.some((bill) => bill.id !== purchase.id)) {
    warnings.push({
      lineId: '',
      code: 'duplicate_invoice',
      message: `Invoice ${purchase.supplierInvoiceNo} has already been entered for this supplier`,
    });
  }
  return warnings;
}
