// Posting a bill: the moment it takes effect. One plan creates or tops up the batches at a
// weighted-average cost, brings the stock in as movements, freezes the bill and adds its total
// to what the shop owes the supplier. Everything is read in a fixed number of set queries
// before the plan, whatever the number of lines, and nothing is locked meanwhile: the plan's
// guards catch what matters (a line added or removed, the bill posted or discarded elsewhere).
import { and, asc, eq, inArray, isNull, sql } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  contextAt,
  DomainError,
  DomainErrorCode,
  queryStep,
  type DomainContext,
  type PlanStep,
} from '../../data';
import { batchBalances, batches, productUnits, purchaseLines, purchases, supplierLedger } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { divideRoundHalfUp, movementStep, sameUnitPrice } from '../../stock';
import { loadDraft, runDraftPlan } from './purchase_draft';
import { groupPurchaseLines, lineBaseQty, type LineGroup, type PostingLine } from './purchase_groups';
import { loadPurchase, type Purchase } from './purchase_reads';
import { recomputePurchaseTotals } from './purchase_totals';

const UNIT_GONE = 'A line references a unit that no longer exists';

/** A live batch that a group may top up, with what the weighted average needs. */
interface CandidateBatch {
  id: string;
  productId: string;
  batchNo: string;
  expiry: number;
  mrpPerPack: number;
  unitCostBase: number;
  packFactor: number | null;
  onHand: number;
}

/** The bill's live lines in bill order, each with its unit looked up by id (deleted units too). */
async function postingLines(ctx: DomainContext, purchaseId: string): Promise<PostingLine[]> {
  const rows = await ctx.db
    .select({
      line: purchaseLines,
      unitProductId: productUnits.productId,
      unitFactor: productUnits.factor,
    })
    .from(purchaseLines)
    .leftJoin(productUnits, and(eq(productUnits.id, purchaseLines.unitId), eq(productUnits.storeId, ctx.storeId)))
    .where(and(eq(purchaseLines.purchaseId, purchaseId), eq(purchaseLines.storeId, ctx.storeId), isNull(purchaseLines.deletedAt)))
    .orderBy(asc(purchaseLines.createdAt), asc(purchaseLines.id))
    .all();
  if (rows.length === 0) throw new DomainError(DomainErrorCode.VALIDATION, 'Add at least one line before posting');
  return rows.map(({ line, unitProductId, unitFactor }) => {
    if (unitProductId !== line.productId || unitFactor === null) throw new DomainError(DomainErrorCode.VALIDATION, UNIT_GONE);
    return { ...line, unitFactor };
  });
}

/**
 * The live batches (any status) sharing product, number and expiry with some group, oldest
 * first, each with its pack unit's factor and its stock. Several may match one group; which
 * of them is topped up is decided by creation order, so it never depends on how the database
 * happens to store them.
 */
async function candidateBatches(ctx: DomainContext, groups: readonly LineGroup[]): Promise<CandidateBatch[]> {
  const keys = sql.join(
    groups.map((g) => sql`(${g.productId}, ${g.batchNo}, ${g.expiry})`),
    sql`, `,
  );
  return ctx.db
    .select({
      id: batches.id,
      productId: batches.productId,
      batchNo: batches.batchNo,
      expiry: batches.expiry,
      mrpPerPack: batches.mrpPerPack,
      unitCostBase: batches.unitCostBase,
      packFactor: productUnits.factor,
      onHand: sql<number>`coalesce(${batchBalances.qtyOnHand}, 0)`,
    })
    .from(batches)
    .leftJoin(productUnits, eq(productUnits.id, batches.packUnitId))
    .leftJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .where(
      and(
        inArray(batches.productId, [...new Set(groups.map((g) => g.productId))]),
        sql`(${batches.productId}, ${batches.batchNo}, ${batches.expiry}) in (values ${keys})`,
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
      ),
    )
    .orderBy(asc(batches.createdAt), asc(batches.id))
    .all();
}

function reusableBatch(group: LineGroup, candidates: readonly CandidateBatch[]): CandidateBatch | undefined {
  return candidates.find(
    (batch) =>
      batch.productId === group.productId &&
      batch.batchNo === group.batchNo &&
      batch.expiry === group.expiry &&
      batch.packFactor !== null &&
      sameUnitPrice(batch.mrpPerPack, batch.packFactor, group.mrp, group.factor),
  );
}

/** The group's trade price per `factor` base units, from the last line's exact price per base unit. */
function tradePricePer(group: LineGroup, factor: number): number {
  return Number(divideRoundHalfUp(BigInt(group.tradePrice) * BigInt(factor), BigInt(group.tradePriceFactor)));
}

/** The step that makes or tops up the group's batch; answers the batch's id with it. */
function batchStep(
  ctx: DomainContext,
  purchase: Purchase,
  group: LineGroup,
  reused: CandidateBatch | undefined,
  now: number,
): { batchId: string; step: PlanStep } {
  if (reused !== undefined && reused.packFactor !== null) {
    // Weighted average over what is on hand now and what arrives, in exact integers.
    const onHand = BigInt(reused.onHand);
    const cost = divideRoundHalfUp(onHand * BigInt(reused.unitCostBase) + group.costWeight, onHand + group.baseQty);
    const step = queryStep(
      ctx.db
        .update(batches)
        .set({ unitCostBase: Number(cost), tradePricePerPack: tradePricePer(group, reused.packFactor), updatedAt: now })
        .where(and(eq(batches.id, reused.id), eq(batches.storeId, ctx.storeId), isNull(batches.deletedAt))),
      1,
    );
    return { batchId: reused.id, step };
  }
  const batchId = ctx.ids.newId();
  const step = queryStep(
    ctx.db.insert(batches).values({
      id: batchId,
      storeId: ctx.storeId,
      productId: group.productId,
      batchNo: group.batchNo,
      expiry: group.expiry,
      packUnitId: group.unitId,
      mrpPerPack: group.mrp,
      tradePricePerPack: tradePricePer(group, group.factor),
      unitCostBase: Number(divideRoundHalfUp(group.costWeight, group.baseQty)),
      supplierId: purchase.supplierId,
      purchaseLineId: group.lines[0].id,
      status: 'active',
      createdAt: now,
      updatedAt: now,
    }),
  );
  return { batchId, step };
}

/** The supplier's ledger row for the bill, its amount the total the plan's first step just wrote. */
function ledgerStep(ctx: DomainContext, purchaseId: string, now: number): PlanStep {
  return queryStep(
    ctx.db.insert(supplierLedger).select(
      ctx.db
        .select({
          id: sql`${ctx.ids.newId()}`.as('id'),
          storeId: purchases.storeId,
          supplierId: purchases.supplierId,
          amount: purchases.total,
          type: sql`'purchase'`.as('type'),
          refType: sql`'purchase'`.as('ref_type'),
          refId: purchases.id,
          createdAt: sql`${now}`.as('created_at'),
        })
        .from(purchases)
        .where(and(eq(purchases.id, purchaseId), eq(purchases.storeId, ctx.storeId))),
    ),
    1,
  );
}

/** A line's link to its batch, while the line is still live, and its stock arriving in that batch. */
function receivingSteps(at: DomainContext, actor: SessionUser, purchaseId: string, line: PostingLine, batchId: string): PlanStep[] {
  return [
    queryStep(
      at.db
        .update(purchaseLines)
        .set({ batchId, updatedAt: at.clock.now() })
        .where(and(eq(purchaseLines.id, line.id), eq(purchaseLines.purchaseId, purchaseId), isNull(purchaseLines.deletedAt))),
      1,
    ),
    movementStep(at, {
      id: at.ids.newId(),
      batchId,
      productId: line.productId,
      qtyBase: lineBaseQty(line),
      type: 'purchase',
      refType: 'purchase_line',
      refId: line.id,
      userId: actor.id,
    }),
  ];
}

/** Posts the draft; answers the bill as posted. */
export async function postPurchase(ctx: DomainContext, actor: SessionUser, purchaseId: string): Promise<Purchase> {
  assertPermission(actor, 'manage_purchases');
  const purchase = await loadDraft(ctx, purchaseId);
  const lines = await postingLines(ctx, purchaseId);
  const groups = groupPurchaseLines(lines);
  const candidates = await candidateBatches(ctx, groups);

  const now = ctx.clock.now();
  const at = contextAt(ctx, now);
  const steps: PlanStep[] = [recomputePurchaseTotals(ctx, purchaseId, now, lines.length)];
  const batchOfLine = new Map<string, string>();
  for (const group of groups) {
    const { batchId, step } = batchStep(ctx, purchase, group, reusableBatch(group, candidates), now);
    steps.push(step);
    for (const line of group.lines) batchOfLine.set(line.id, batchId);
  }
  for (const line of lines) steps.push(...receivingSteps(at, actor, purchaseId, line, batchOfLine.get(line.id) as string));
  steps.push(
    queryStep(
      ctx.db
        .update(purchases)
        .set({ status: 'posted', updatedAt: now })
        .where(and(eq(purchases.id, purchaseId), eq(purchases.storeId, ctx.storeId), eq(purchases.status, 'draft'))),
      1,
    ),
    ledgerStep(ctx, purchaseId, now),
    auditStep(at, {
      userId: actor.id,
      action: 'purchasing.purchase_posted',
      entity: 'purchases',
      entityId: purchaseId,
      details: { total: Number(lines.reduce((sum, line) => sum + BigInt(line.lineTotal), 0n)), lineCount: lines.length },
    }),
  );
  await runDraftPlan(ctx, purchaseId, steps);
  return loadPurchase(ctx, purchaseId);
}
