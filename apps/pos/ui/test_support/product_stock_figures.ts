// Each product's kept stock figure beside the same figure summed afresh from the balances of its
// live, active batches, for the tests that hold the two together.
import type { DomainContext } from '../data';
import { rowsOf } from './frame_host';

/** Every product's kept figure and the figure summed from the balances, each where it is not 0, by store and product. */
export async function keptAndSummedStock(ctx: DomainContext): Promise<{ kept: unknown[][]; summed: unknown[][] }> {
  const kept = await rowsOf(ctx, 'SELECT store_id, product_id, qty_on_hand FROM product_stock WHERE qty_on_hand <> 0 ORDER BY 1, 2');
  const summed = await rowsOf(
    ctx,
    `SELECT b.store_id, b.product_id, sum(bb.qty_on_hand) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
      WHERE b.deleted_at IS NULL AND b.status = 'active' GROUP BY 1, 2 HAVING sum(bb.qty_on_hand) <> 0 ORDER BY 1, 2`,
  );
  return { kept, summed };
}
