// The line form's live preview: the line total, what one unit of the line costs once bonus,
// discount and tax are spread over every unit received, and the margin against the MRP.
// Shown only while the priced fields all read; cost arithmetic is exact (bigint).
import { divideRoundHalfUp, unitCostBase } from '../../stock';
import type { LineFormText, LineUnit } from './line_form';
import { lineFormNumbers } from './line_form_checks';
import { purchaseLineTotal } from './purchase_line_total';

export interface LinePreview {
  lineTotal: number;
  /** Paisa for one of the line's unit, rounded half up. */
  costPerUnit: number;
  /** Percent of the MRP left over the cost; null without an MRP above 0. */
  marginPct: number | null;
}

export function linePreview(form: LineFormText, unit: LineUnit | null): LinePreview | null {
  const n = lineFormNumbers(form);
  if (unit === null || [n.qty, n.bonusQty, n.tradePrice, n.discountBps, n.tax].some(Number.isNaN)) return null;
  const { lineTotal } = purchaseLineTotal({ qty: n.qty, tradePrice: n.tradePrice, discountBps: n.discountBps, tax: n.tax });
  const cost = unitCostBase({ ...n, packFactor: unit.factor });
  // unitCostBase is per base unit in 1/10,000 paisa; the unit holds `factor` base units.
  const rawPerUnit = BigInt(cost) * BigInt(unit.factor);
  const costPerUnit = Number(divideRoundHalfUp(rawPerUnit, 10_000n));
  const marginPct =
    Number.isFinite(n.mrp) && n.mrp > 0 ? (Number(BigInt(n.mrp) * 10_000n - rawPerUnit) / (n.mrp * 10_000)) * 100 : null;
  return { lineTotal, costPerUnit, marginPct };
}

/** The margin as the preview shows it: one decimal and "%". */
export function formatMargin(pct: number): string {
  // Halves away from zero, and rounded before printing, so that a margin just under 0 reads
  // "0.0%" rather than "-0.0%".
  const tenths = Math.sign(pct) * Math.round(Math.abs(pct) * 10);
  return `${(tenths / 10).toFixed(1)}%`;
}
