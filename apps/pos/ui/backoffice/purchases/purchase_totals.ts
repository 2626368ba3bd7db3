// The step that writes a draft bill's totals from its live lines. Every plan that changes a
// draft's lines carries it, so the totals can never disagree with the lines; it changes exactly
// one row or fails the whole plan, which is how a bill posted, discarded or edited elsewhere
// meanwhile is caught.
import { and, eq, isNull, sql, type SQL } from 'drizzle-orm';

import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { purchaseLines, purchases } from '../../data/schema';

/** Σ of `value` over the bill's live lines, 0 without any. */
function overLiveLines(value: SQL): SQL<number> {
  return sql<number>`(select coalesce(sum(${value}), 0) from ${purchaseLines} where ${purchaseLines.purchaseId} = ${purchases.id} and ${purchaseLines.deletedAt} is null)`;
}

/**
 * Sets subtotal, discount, tax and total of the draft from its live lines, and `updated_at`.
 * With `expectedLineCount` it changes the bill only while it has exactly that many live lines.
 */
export function recomputePurchaseTotals(
  ctx: DomainContext,
  purchaseId: string,
  now: number,
  expectedLineCount?: number,
): PlanStep {
  const gross = sql`${purchaseLines.qty} * ${purchaseLines.tradePrice}`;
  const lineCount = sql<number>`(select count(*) from ${purchaseLines} where ${purchaseLines.purchaseId} = ${purchases.id} and ${purchaseLines.deletedAt} is null)`;
  return queryStep(
    ctx.db
      .update(purchases)
      .set({
        subtotal: overLiveLines(gross),
        tax: overLiveLines(sql`${purchaseLines.tax}`),
        total: overLiveLines(sql`${purchaseLines.lineTotal}`),
        discount: overLiveLines(sql`${gross} + ${purchaseLines.tax} - ${purchaseLines.lineTotal}`),
        updatedAt: now,
      })
      .where(
        and(
          eq(purchases.id, purchaseId),
          eq(purchases.storeId, ctx.storeId),
          eq(purchases.status, 'draft'),
          isNull(purchases.deletedAt),
          expectedLineCount === undefined ? undefined : eq(lineCount, expectedLineCount),
        ),
      ),
    1,
  );
}
