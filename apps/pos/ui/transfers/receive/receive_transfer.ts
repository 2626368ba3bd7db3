// Booking a received transfer: one write plan that numbers a TRR receipt, adds the medicines
// this branch lacks, tops up or creates the batches, records every line with its transit loss
// and puts the received stock in. Totals are summed in big integers; an amount the page could
// not hold exactly is refused rather than stored rounded.
import { and, eq, isNull } from 'drizzle-orm';

import { auditStep, contextAt, DomainError, DomainErrorCode, queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { batches, stockTransferReceiptLines, stockTransferReceipts } from '../../data/schema';
import { readDefaultTaxBps } from '../../kit/store/store_settings';
import type { SessionUser } from '../../kit/store/session_user';
import { allocateDocumentNumber, documentYear } from '../../sell';
import { costValue, divideRoundHalfUp, movementStep, sameUnitPrice } from '../../stock';
import { catalogueAdditions, type HoldingUnit } from './catalogue_additions';
import type { LineDecision } from './incoming_payload';
import { sameBatch, type StoreBatch } from './line_proposal';
import { alreadyReceived, checkReceipt, existingReceiptId, type CheckedLine } from './receive_checks';
import { balancesOf, batchesOfProducts } from './store_catalogue';

export type TransferReceipt = typeof stockTransferReceipts.$inferSelect;

export const TOO_LARGE_TEXT = 'The amounts in this transfer are too large to book';
const MAX_SAFE = BigInt(Number.MAX_SAFE_INTEGER);

function safeNumber(value: bigint): number {
  if (value > MAX_SAFE) throw new DomainError(DomainErrorCode.VALIDATION, TOO_LARGE_TEXT);
  return Number(value);
}

export interface ReceiptTotals {
  totalCostReceived: number;
  totalCostLost: number;
}

/** What the receipt is worth and what was lost on the way, as the cloud is told. */
export function receiptTotals(lines: readonly { qtyBase: number; unitCostBase: number; received: number }[]): ReceiptTotals {
  let received = 0n;
  let lost = 0n;
  for (const line of lines) {
    const sentValue = BigInt(costValue(line.qtyBase, line.unitCostBase));
    const receivedValue = BigInt(costValue(line.received, line.unitCostBase));
    received += receivedValue;
    lost += sentValue - receivedValue;
  }
  return { totalCostReceived: safeNumber(received), totalCostLost: safeNumber(lost) };
}

/** A price per pack converted from one pack factor to another, half up. */
export function convertPackPrice(value: number, fromFactor: number, toFactor: number): number {
  if (fromFactor === toFactor) return value;
  return safeNumber(divideRoundHalfUp(BigInt(value) * BigInt(toFactor), BigInt(fromFactor)));
}

interface Target {
  batchId: string;
  existing: StoreBatch | null;
  holding: HoldingUnit;
  first: CheckedLine;
  /** Base units received into it, and their cost in 1/10,000 paisa. */
  h: bigint;
  f: bigint;
}

/** Lines that share a batch share a target: the product's matching batch, else one new batch. */
function planTargets(ctx: DomainContext, lines: readonly CheckedLine[], holdingOfLine: Map<string, HoldingUnit>, batchesOf: Map<string, StoreBatch[]>) {
  const targets: Target[] = [];
  const targetOfLine = new Map<string, Target>();
  for (const checked of lines) {
    const { line } = checked;
    const holding = holdingOfLine.get(line.id)!;
    const s = line.snapshot;
    const existing = checked.existing === null ? undefined : sameBatch(batchesOf.get(holding.productId) ?? [], s);
    let target = existing
      ? targets.find((t) => t.existing?.id === existing.id)
      : targets.find((t) => {
          const ts = t.first.line.snapshot;
          return (
            t.existing === null &&
            t.holding.productId === holding.productId &&
            ts.batchNo === s.batchNo &&
            ts.expiry === s.expiry &&
            sameUnitPrice(ts.mrpPerPack, ts.packUnit.factor, s.mrpPerPack, s.packUnit.factor)
          );
        });
    if (target === undefined) {
      target = { batchId: existing?.id ?? ctx.ids.newId(), existing: existing ?? null, holding, first: checked, h: 0n, f: 0n };
      targets.push(target);
    }
    target.h += BigInt(checked.received);
    target.f += BigInt(checked.received) * BigInt(line.unitCostBase);
    targetOfLine.set(line.id, target);
  }
  return { targets, targetOfLine };
}

function batchSteps(ctx: DomainContext, now: number, targets: readonly Target[], balances: Map<string, number>): PlanStep[] {
  const steps: PlanStep[] = [];
  for (const t of targets) {
    if (t.existing !== null) {
      if (t.h === 0n) continue;
      const balance = BigInt(balances.get(t.existing.id) ?? 0);
      const cost = safeNumber(divideRoundHalfUp(balance * BigInt(t.existing.unitCostBase) + t.f, balance + t.h));
      steps.push(
        queryStep(
          ctx.db
            .update(batches)
            .set({ unitCostBase: cost, updatedAt: now })
            .where(and(eq(batches.id, t.existing.id), eq(batches.storeId, ctx.storeId), isNull(batches.deletedAt))),
          1,
        ),
      );
      continue;
    }
    const s = t.first.line.snapshot;
    steps.push(
      queryStep(
        ctx.db.insert(batches).values({
          id: t.batchId,
          storeId: ctx.storeId,
          productId: t.holding.productId,
          batchNo: s.batchNo,
          expiry: s.expiry,
          packUnitId: t.holding.unitId,
          mrpPerPack: convertPackPrice(s.mrpPerPack, s.packUnit.factor, t.holding.factor),
          tradePricePerPack: convertPackPrice(s.tradePricePerPack, s.packUnit.factor, t.holding.factor),
          unitCostBase: t.h === 0n ? t.first.line.unitCostBase : safeNumber(divideRoundHalfUp(t.f, t.h)),
          supplierId: null,
          purchaseLineId: null,
          status: 'active',
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }
  return steps;
}

function isReceiptUniqueFailure(failure: unknown): boolean {
  const text = failure instanceof Error ? failure.message : typeof failure === 'object' && failure !== null && 'message' in failure ? String(failure.message) : String(failure);
  return text.includes('UNIQUE constraint failed') && text.includes('stock_transfer_receipts');
}

/** Books the transfer; answers the new receipt row. */
export async function receiveTransfer(
  ctx: DomainContext,
  user: SessionUser,
  payload: unknown,
  decisions: Record<string, LineDecision> | unknown,
  receivedQtys: Record<string, number> | unknown,
): Promise<TransferReceipt> {
  const checked = await checkReceipt(ctx, user, payload, decisions, receivedQtys);
  const transfer = checked.payload;
  const lines = checked.lines;
  const totals = receiptTotals(lines.map((l) => ({ qtyBase: l.line.qtyBase, unitCostBase: l.line.unitCostBase, received: l.received })));

  const at = contextAt(ctx, ctx.clock.now());
  const now = at.clock.now();
  const existingIds = [...new Set(lines.flatMap((l) => (l.existing === null ? [] : [l.existing.product.id])))];
  const [taxBps, batchesOf] = await Promise.all([readDefaultTaxBps(at), batchesOfProducts(at, existingIds)]);
  const additions = await catalogueAdditions(at, now, lines, taxBps);
  const { targets, targetOfLine } = planTargets(at, lines, additions.holdingOfLine, batchesOf);
  const balances = await balancesOf(at, targets.flatMap((t) => (t.existing !== null && t.h > 0n ? [t.existing.id] : [])));

  const receiptId = at.ids.newId();
  const number = allocateDocumentNumber('transfer_receipt', documentYear(now), 'TRR');
  const plan: PlanStep[] = [
    ...number.steps,
    queryStep(
      at.db.insert(stockTransferReceipts).values({
        id: receiptId,
        storeId: at.storeId,
        receiptNo: number.numberSql,
        transferId: transfer.id,
        fromStoreId: transfer.fromStoreId,
        fromStoreName: transfer.fromStoreName,
        totalCostReceived: totals.totalCostReceived,
        totalCostLost: totals.totalCostLost,
        receivedBy: user.id,
        createdAt: now,
        updatedAt: now,
      }),
      1,
    ),
    ...additions.newProductSteps,
    ...additions.existingProductSteps,
    ...batchSteps(at, now, targets, balances),
    ...lines.map(({ line, received }) => {
      const target = targetOfLine.get(line.id)!;
      return queryStep(
        at.db.insert(stockTransferReceiptLines).values({
          id: at.ids.newId(),
          storeId: at.storeId,
          receiptId,
          transferLineId: line.id,
          productId: target.holding.productId,
          batchId: target.batchId,
          qtySentBase: line.qtyBase,
          qtyReceivedBase: received,
          unitCostBase: line.unitCostBase,
          createdAt: now,
          updatedAt: now,
        }),
      );
    }),
    ...lines.flatMap(({ line, received }) => {
      if (received === 0) return [];
      const target = targetOfLine.get(line.id)!;
      return [
        movementStep(at, {
          id: at.ids.newId(),
          batchId: target.batchId,
          productId: target.holding.productId,
          qtyBase: received,
          type: 'transfer_in',
          refType: 'stock_transfer',
          refId: transfer.id,
          userId: user.id,
        }),
      ];
    }),
    auditStep(at, {
      userId: user.id,
      action: 'transfers.received',
      entity: 'stock_transfer_receipts',
      entityId: receiptId,
      details: { transferId: transfer.id, fromStoreId: transfer.fromStoreId, lineCount: lines.length, ...totals },
    }),
  ];

  try {
    await runPlan(at.driver, plan);
  } catch (failure) {
    const booked = await existingReceiptId(ctx, transfer.id).catch(() => null);
    if (booked !== null) throw alreadyReceived(transfer.id, booked);
    if (isReceiptUniqueFailure(failure)) throw alreadyReceived(transfer.id);
    throw failure;
  }
  const row = await ctx.db.select().from(stockTransferReceipts).where(eq(stockTransferReceipts.id, receiptId)).get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Receipt not found', { receiptId });
  return row;
}
