// Stock lost at cost in a period: written off (expired or damaged) and adjusted by hand. Each
// movement is priced at its batch's cost and rounded to the paisa on its own.
import type { DomainContext } from '../../data';
import { num, queryRows, type Period } from '../../backoffice';

/**
 * Expiry write-offs and damage. Damage booked by a return is left out: the return already took
 * that money off the sales.
 */
export async function writeoffsAtCost(ctx: DomainContext, period: Period): Promise<number> {
  const [row] = await queryRows(
    ctx,
    `SELECT sum(CAST(round(abs(m.qty_base) * b.unit_cost_base / 10000.0) AS INTEGER))
       FROM stock_movements m JOIN batches b ON b.id = m.batch_id
      WHERE m.store_id = ? AND m.type IN ('expiry_writeoff', 'damage') AND m.created_at >= ? AND m.created_at < ?
        AND (m.ref_type IS NULL OR m.ref_type <> 'sale_return')`,
    [ctx.storeId, period.from, period.to],
    ['total'],
  );
  return num(row?.total);
}

/** Hand adjustments: stock removed counts as a loss, stock added as a gain (negative). */
export async function handAdjustmentsAtCost(ctx: DomainContext, period: Period): Promise<number> {
  const [row] = await queryRows(
    ctx,
    `SELECT sum(CASE WHEN m.qty_base < 0 THEN 1 WHEN m.qty_base > 0 THEN -1 ELSE 0 END
                * CAST(round(abs(m.qty_base) * b.unit_cost_base / 10000.0) AS INTEGER))
       FROM stock_movements m JOIN batches b ON b.id = m.batch_id
      WHERE m.store_id = ? AND m.type = 'adjustment' AND m.created_at >= ? AND m.created_at < ?`,
    [ctx.storeId, period.from, period.to],
    ['total'],
  );
  return num(row?.total);
}
