// The expiry report: the store's batches with stock whose expiry falls within the coming days,
// expired ones included, earliest expiry first, each with what its stock cost and what it
// would sell for at its MRP.
import { and, asc, eq, gt, isNull, lte, sql } from 'drizzle-orm';
import { alias } from 'drizzle-orm/sqlite-core';

import type { DomainContext } from '../data';
import { batchBalances, batches, manufacturers, products, productUnits, suppliers } from '../data/schema';
import type { Batch } from './batch_reads';
import { DAY_MS, expiryBucket, type ExpiryBucketName } from './expiry';
import { costValue, divideRoundHalfUp } from './unit_cost';

export interface ExpiryReportRow {
  batchId: string;
  productId: string;
  productName: string;
  strength: string;
  manufacturer: string;
  batchNo: string;
  expiry: number;
  status: Batch['status'];
  qtyOnHand: number;
  baseUnitName: string;
  packUnitName: string;
  packFactor: number;
  supplierId: string | null;
  supplierName: string | null;
  /** Paisa. */
  costValue: number;
  /** Paisa. */
  mrpValue: number;
  daysLeft: number;
  bucket: ExpiryBucketName;
}

const packUnit = alias(productUnits, 'pack_unit');
const baseUnit = alias(productUnits, 'base_unit');

export async function expiryReport(ctx: DomainContext, options: { withinDays?: number } = {}): Promise<ExpiryReportRow[]> {
  const now = ctx.clock.now();
  const limit = now + (options.withinDays ?? 90) * DAY_MS;
  // The first live base unit the product was given; a product without one counts in packs.
  const firstBaseUnit = ctx.db
    .select({ name: baseUnit.name })
    .from(baseUnit)
    .where(
      and(
        eq(baseUnit.productId, products.id),
        eq(baseUnit.storeId, ctx.storeId),
        eq(baseUnit.isBase, true),
        isNull(baseUnit.deletedAt),
      ),
    )
    .orderBy(asc(baseUnit.createdAt), asc(baseUnit.id))
    .limit(1);
  const baseUnitName = sql<string>`coalesce((${firstBaseUnit}), ${packUnit.name})`;
  const rows = await ctx.db
    .select({
      batchId: batches.id,
      productId: products.id,
      productName: products.name,
      strength: products.strength,
      manufacturer: manufacturers.name,
      batchNo: batches.batchNo,
      expiry: batches.expiry,
      status: batches.status,
      qtyOnHand: batchBalances.qtyOnHand,
      baseUnitName,
      packUnitName: packUnit.name,
      packFactor: packUnit.factor,
      supplierId: batches.supplierId,
      supplierName: suppliers.name,
      unitCostBase: batches.unitCostBase,
      mrpPerPack: batches.mrpPerPack,
    })
    .from(batches)
    .innerJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .innerJoin(products, eq(products.id, batches.productId))
    .innerJoin(packUnit, eq(packUnit.id, batches.packUnitId))
    .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
    .leftJoin(suppliers, eq(suppliers.id, batches.supplierId))
    .where(
      and(
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
        gt(batchBalances.qtyOnHand, 0),
        lte(batches.expiry, limit),
      ),
    )
    .orderBy(asc(batches.expiry), asc(products.name));
  return rows.map(({ unitCostBase, mrpPerPack, ...row }) => ({
    ...row,
    manufacturer: row.manufacturer ?? '',
    costValue: costValue(row.qtyOnHand, unitCostBase),
    mrpValue: Number(divideRoundHalfUp(BigInt(row.qtyOnHand) * BigInt(mrpPerPack), BigInt(row.packFactor))),
    ...expiryBucket(row.expiry, now),
  }));
}
