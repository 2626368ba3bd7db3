// Database checks at boot: SQLite's quick check, and the cached batch balances against the
// movement ledger they are derived from. A disagreement (a crash between writes of an older
// version, a hand edit) is rebuilt from the ledger, which is the record of truth.
import { auditStep, runPlan, sqlStep, type DomainContext } from '../data';

/** The quick check's verdict: "ok", or SQLite's text about what is damaged. */
export async function runQuickCheck(ctx: DomainContext): Promise<string> {
  const { rows } = await ctx.driver.query('PRAGMA quick_check', [], 'all');
  const first = Array.isArray(rows) ? (rows[0] as unknown) : undefined;
  if (first === undefined) return 'ok';
  if (Array.isArray(first)) return String(first[0]);
  if (typeof first === 'object' && first !== null && 'quick_check' in first) {
    return String((first as { quick_check: unknown }).quick_check);
  }
  return String(first);
}

const COUNT_DISAGREEING = `SELECT COUNT(*) FROM (
  SELECT m.batch_id FROM stock_movements m
  LEFT JOIN batch_balances b ON b.batch_id = m.batch_id
  GROUP BY m.batch_id
  HAVING b.batch_id IS NULL OR SUM(m.qty_base) <> MAX(b.qty_on_hand)
  UNION
  SELECT b.batch_id FROM batch_balances b
  WHERE b.qty_on_hand <> 0 AND NOT EXISTS (SELECT 1 FROM stock_movements m WHERE m.batch_id = b.batch_id)
)`;

const REBUILD_BALANCES =
  'UPDATE batch_balances SET qty_on_hand = (SELECT COALESCE(SUM(m.qty_base), 0) FROM stock_movements m WHERE m.batch_id = batch_balances.batch_id)';

const INSERT_MISSING_BALANCES = `INSERT INTO batch_balances (batch_id, qty_on_hand)
SELECT m.batch_id, SUM(m.qty_base) FROM stock_movements m
WHERE NOT EXISTS (SELECT 1 FROM batch_balances b WHERE b.batch_id = m.batch_id)
GROUP BY m.batch_id`;

export async function countDisagreeingBatches(ctx: DomainContext): Promise<number> {
  const { rows } = await ctx.driver.query(COUNT_DISAGREEING, [], 'all');
  const first = Array.isArray(rows) ? (rows[0] as unknown[] | undefined) : undefined;
  return Number(first?.[0] ?? 0);
}

/**
 * Checks the database and rebuilds disagreeing balances. The boot runs the quick check first
 * and hands its verdict in; a database that is not "ok" gets no rebuild, since counts written
 * into damaged pages would only spread the damage.
 */
export async function checkIntegrity(
  ctx: DomainContext,
  quickCheck?: string,
): Promise<{ quickCheck: string; balancesRebuilt: number }> {
  const verdict = quickCheck ?? (await runQuickCheck(ctx));
  if (verdict !== 'ok') return { quickCheck: verdict, balancesRebuilt: 0 };
  const count = await countDisagreeingBatches(ctx);
  if (count > 0) {
    await runPlan(ctx.driver, [
      sqlStep(REBUILD_BALANCES),
      sqlStep(INSERT_MISSING_BALANCES),
      auditStep(ctx, { userId: null, action: 'system.balances_rebuilt', details: { batches: count } }),
    ]);
  }
  return { quickCheck: verdict, balancesRebuilt: count };
}
