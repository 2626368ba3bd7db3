// One transfer with its live lines as the screens show them: each line with its product's name
// and strength, its batch's number and expiry, the product's base unit and the batch's pack unit
// for quantities, and what the batch holds now. Whatever has gone since reads as empty.
import { and, eq, inArray, isNull } from 'drizzle-orm';

import { readAhead, type DomainContext } from '../../data';
import { batches, products, productUnits } from '../../data/schema';
import { liveLines, readBalances, readTransfer, type StockTransfer, type StockTransferLine } from './transfer_reads';

export interface TransferDetailLine {
  line: StockTransferLine;
  /** Empty when the product is gone. */
  productName: string;
  productStrength: string;
  /** Empty, and expiry 0, when the batch is gone. */
  batchNo: string;
  expiry: number;
  /** The product's live base unit, or empty. */
  baseUnitName: string;
  /** The batch's pack unit, or null when it is not among the product's live units. */
  packUnit: { name: string; factor: number } | null;
  /** What the batch holds now; 0 without a balance row. */
  qtyOnHand: number;
}

export interface TransferDetail {
  transfer: StockTransfer;
  lines: TransferDetailLine[];
}

export async function loadTransferDetail(ctx: DomainContext, transferId: string): Promise<TransferDetail> {
  const linesRead = readAhead(liveLines(ctx, transferId));
  const transfer = await readTransfer(ctx, transferId);
  const lines = await linesRead();
  if (lines.length === 0) return { transfer, lines: [] };
  const productIds = [...new Set(lines.map((l) => l.productId))];
  const batchIds = [...new Set(lines.map((l) => l.batchId))];
  const [productRows, batchRows, unitRows, balances] = await Promise.all([
    ctx.db
      .select({ id: products.id, name: products.name, strength: products.strength })
      .from(products)
      .where(and(inArray(products.id, productIds), eq(products.storeId, ctx.storeId), isNull(products.deletedAt))),
    ctx.db
      .select({ id: batches.id, batchNo: batches.batchNo, expiry: batches.expiry, packUnitId: batches.packUnitId })
      .from(batches)
      .where(and(inArray(batches.id, batchIds), eq(batches.storeId, ctx.storeId), isNull(batches.deletedAt))),
    ctx.db
      .select({ id: productUnits.id, productId: productUnits.productId, name: productUnits.name, factor: productUnits.factor, isBase: productUnits.isBase })
      .from(productUnits)
      .where(and(inArray(productUnits.productId, productIds), eq(productUnits.storeId, ctx.storeId), isNull(productUnits.deletedAt))),
    readBalances(ctx, batchIds),
  ]);
  const productOf = new Map(productRows.map((p) => [p.id, p]));
  const batchOf = new Map(batchRows.map((b) => [b.id, b]));
  return {
    transfer,
    lines: lines.map((line) => {
      const product = productOf.get(line.productId);
      const batch = batchOf.get(line.batchId);
      const units = unitRows.filter((u) => u.productId === line.productId);
      const pack = batch === undefined ? undefined : units.find((u) => u.id === batch.packUnitId);
      return {
        line,
        productName: product?.name ?? '',
        productStrength: product?.strength ?? '',
        batchNo: batch?.batchNo ?? '',
        expiry: batch?.expiry ?? 0,
        baseUnitName: units.find((u) => u.isBase)?.name ?? '',
        packUnit: pack === undefined ? null : { name: pack.name, factor: pack.factor },
        qtyOnHand: balances.get(line.batchId) ?? 0,
      };
    }),
  };
}
