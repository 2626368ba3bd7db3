// Which batches a wanted quantity of a product should leave from: earliest expiry first, then
// the older batch, each giving what it holds until the quantity is covered. Expired batches and
// batches that never held stock are passed over. The list may fall short of what was wanted;
// the caller compares its sum.
import { and, asc, eq, gt, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { batchBalances, batches } from '../../data/schema';
import { costValue, isExpired } from '../../stock';

export interface BatchSuggestion {
  batchId: string;
  batchNo: string;
  expiry: number;
  packUnitId: string;
  mrpPerPack: number;
  tradePricePerPack: number;
  unitCostBase: number;
  /** The batch's balance. */
  qtyOnHand: number;
  /** What this batch gives, in base units. */
  suggestedQtyBase: number;
  /** The paisa cost of `suggestedQtyBase`. */
  costValue: number;
}

/** The product's live, active batches with stock, in the order they should leave. */
export function transferCandidatesQuery(ctx: DomainContext, productId: string) {
  return ctx.db
    .select({
      batchId: batches.id,
      batchNo: batches.batchNo,
      expiry: batches.expiry,
      packUnitId: batches.packUnitId,
      mrpPerPack: batches.mrpPerPack,
      tradePricePerPack: batches.tradePricePerPack,
      unitCostBase: batches.unitCostBase,
      qtyOnHand: batchBalances.qtyOnHand,
    })
    .from(batches)
    .innerJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .where(
      and(
        eq(batches.storeId, ctx.storeId),
        eq(batches.productId, productId),
        eq(batches.status, 'active'),
        isNull(batches.deletedAt),
        gt(batchBalances.qtyOnHand, 0),
      ),
    )
    .orderBy(asc(batches.expiry), asc(batches.createdAt), asc(batches.id));
}

export async function suggestTransferBatches(ctx: DomainContext, productId: string, wanted: number): Promise<BatchSuggestion[]> {
  if (!Number.isSafeInteger(wanted) || wanted < 1) {
    throw new DomainError(DomainErrorCode.VALIDATION, 'Enter a quantity to suggest batches for');
  }
  const now = ctx.clock.now();
  const suggestions: BatchSuggestion[] = [];
  let remaining = wanted;
  for (const candidate of await transferCandidatesQuery(ctx, productId)) {
    if (remaining <= 0) break;
    if (isExpired(candidate.expiry, now)) continue;
    const take = Math.min(remaining, candidate.qtyOnHand);
    suggestions.push({ ...candidate, suggestedQtyBase: take, costValue: costValue(take, candidate.unitCostBase) });
    remaining -= take;
  }
  return suggestions;
}
