// How the stock section reads a batch and a movement: the expiry's colour, the cost of one base
// unit, which batches show, and an adjustment as typed turned into the input it sends. Pure.
import { adjustmentInput } from '../adjust_stock';
import type { BatchWithStock } from '../batch_reads';
import { DAY_MS } from '../expiry';

export type ExpiryTone = 'expired' | 'soon' | null;

/**
 * "expired" once the expiry instant (00:00 UTC of its last day) has passed, though the batch
 * still sells until that day ends; "soon" within the store's alert days.
 */
export function expiryTone(expiry: number, now: number, alertDays: number): ExpiryTone {
  if (now >= expiry) return 'expired';
  const daysLeft = Math.floor((expiry + DAY_MS - now) / DAY_MS);
  return daysLeft <= alertDays ? 'soon' : null;
}

/** Paisa per base unit, from the cost kept in 1/10,000 paisa. */
export const baseUnitCostPaisa = (unitCostBase: number) => Math.round(unitCostBase / 10_000);

export function shownBatches(batches: readonly BatchWithStock[], showEmpty: boolean): BatchWithStock[] {
  return showEmpty ? [...batches] : batches.filter((batch) => batch.qtyOnHand > 0);
}

export interface AdjustValues {
  batchId: string;
  direction: 'remove' | 'add';
  qty: string;
  unitId: string;
  reason: string;
}

export type AdjustReading =
  | { ok: true; input: { batchId: string; qtyBase: number; reason: string } }
  | { ok: false; field: 'batchId' | 'qty' | 'reason'; message: string };

/** The chosen batch's stock as the form shows it. */
export interface AdjustBatchStock {
  qtyOnHand: number;
  /** The stock in the form's unit ("3 Strips + 5 Tablets"). */
  text: string;
}

/**
 * The messages' keys under inventory.product.stock for the form's own checks. Removing more
 * than the batch holds is refused here, in the form's unit, before the owner is asked to
 * approve a change that could not be saved.
 */
export function readAdjustment(
  values: AdjustValues,
  unitFactor: number | undefined,
  say: (key: string, args?: Record<string, unknown>) => string,
  stock?: AdjustBatchStock,
): AdjustReading {
  if (values.batchId === '') return { ok: false, field: 'batchId', message: say('chooseBatch') };
  const qty = values.qty.trim();
  if (!/^\d+$/.test(qty) || Number(qty) === 0 || unitFactor === undefined) return { ok: false, field: 'qty', message: say('wholeAboveZero') };
  const reason = adjustmentInput.shape.reason.safeParse(values.reason);
  if (!reason.success) return { ok: false, field: 'reason', message: reason.error.issues[0]?.message ?? '' };
  const qtyBase = Number(qty) * unitFactor * (values.direction === 'remove' ? -1 : 1);
  if (stock !== undefined && stock.qtyOnHand + qtyBase < 0) return { ok: false, field: 'qty', message: say('onlyInStock', { qty: stock.text }) };
  return { ok: true, input: { batchId: values.batchId, qtyBase, reason: reason.data } };
}
