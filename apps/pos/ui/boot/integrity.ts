// Database checks at boot: SQLite's quick check, and the cached batch balances against the
// movement ledger they are derived from. A disagreement (a crash between writes of an older
// version, a hand edit) is rebuilt from the ledger, which is the record of truth, and each
// product's stock from the rebuilt balances.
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

// The movements are summed in one pass over the table, in storage order, and sorted by batch
// afterwards. Walking the batch index instead would look every movement up in the table
// again, a page read (and decryption) per movement on a store larger than the page cache.
// The two halves are disjoint (batches with movements, batches without), so UNION ALL counts
// what UNION would.
export const COUNT_DISAGREEING = `SELECT COUNT(*) FROM (
  SELECT s.batch_id FROM (
    SELECT batch_id, SUM(qty_base) AS total FROM stock_movements NOT INDEXED GROUP BY batch_id
  ) s
  LEFT JOIN batch_balances b ON b.batch_id = s.batch_id
  WHERE b.batch_id IS NULL OR b.qty_on_hand <> s.total
  UNION ALL
  SELECT b.batch_id FROM batch_balances b
  WHERE b.qty_on_hand <> 0 AND NOT EXISTS (SELECT 1 FROM stock_movements m WHERE m.batch_id = b.batch_id)
)`;

const REBUILD_BALANCES =
  'UPDATE batch_balances SET qty_on_hand = (SELECT COALESCE(SUM(m.qty_base), 0) FROM stock_movements m WHERE m.batch_id = batch_balances.batch_id)';

const INSERT_MISSING_BALANCES = `INSERT INTO batch_balances (batch_id, qty_on_hand)
SELECT m.batch_id, SUM(m.qty_base) FROM stock_movements m
WHERE NOT EXISTS (SELECT 1 FROM batch_balances b WHERE b.batch_id = m.batch_id)
GROUP BY m.batch_id`;

// Each product's stock follows its batches' balances through triggers; once the balances are
// rebuilt, it is made afresh from them rather than trusted to have followed, and each
// product's reorder level beside it from the products.
const CLEAR_PRODUCT_STOCK = 'DELETE FROM product_stock';

const REBUILD_PRODUCT_STOCK = `INSERT INTO product_stock (store_id, product_id, qty_on_hand)
SELECT b.store_id, b.product_id, SUM(bb.qty_on_hand) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
WHERE b.deleted_at IS NULL AND b.status = 'active'
GROUP BY b.store_id, b.product_id`;

// Each live, active product's reorder level beside its figure, in its own store's row.
const REBUILD_PRODUCT_LEVELS = `INSERT INTO product_stock (store_id, product_id, qty_on_hand, reorder_level)
SELECT store_id, id, 0, reorder_level FROM products WHERE deleted_at IS NULL AND is_active = 1 AND reorder_level > 0
ON CONFLICT (store_id, product_id) DO UPDATE SET reorder_level = excluded.reorder_level`;

export async function countDisagreeingBatches(ctx: DomainContext): Promise<number> {
  const { rows } = await ctx.driver.query(COUNT_DISAGREEING, [], 'all');
  const first = Array.isArray(rows) ? (rows[0] as unknown[] | undefined) : undefined;
  return Number(first?.[0] ?? 0);
}

/**
 * The largest file whose pages the check's cache holds, in bytes. Held whole, every page is
 * read and decrypted once: after walking every b-tree the quick check reads each table's rows
 * again (with the connection's usual 2 MB cache, 1.7 times the pages in use). A cache that
 * holds only part of a larger file saves next to nothing (the second pass starts with the
 * pages read first, long evicted), so a larger file is checked with the cache as it is.
 */
export const CHECK_CACHE_LIMIT_BYTES = 1024 * 1024 * 1024;

const CACHE_SETTINGS = 'SELECT cache_size, page_count, page_size FROM pragma_cache_size, pragma_page_count, pragma_page_size';

function integerAt(row: unknown, index: number): number {
  const value = Array.isArray(row) ? Number(row[index]) : NaN;
  if (!Number.isInteger(value)) throw new Error(`page cache settings: not an integer: ${String(Array.isArray(row) ? row[index] : row)}`);
  return value;
}

/**
 * Raises the connection's page cache to hold the whole file when the file is at most
 * CHECK_CACHE_LIMIT_BYTES; the answer puts the size back (and the pages leave the cache with
 * it). Null when the file is larger and the cache was left as it is.
 */
async function raiseCheckCache(ctx: DomainContext): Promise<(() => Promise<unknown>) | null> {
  const { rows } = await ctx.driver.query(CACHE_SETTINGS, [], 'all');
  const row = Array.isArray(rows) ? (rows[0] as unknown) : undefined;
  const [before, pages, pageSize] = [integerAt(row, 0), integerAt(row, 1), integerAt(row, 2)];
  if (pages * pageSize > CHECK_CACHE_LIMIT_BYTES) return null;
  const setCache = (size: number) => ctx.driver.query(`PRAGMA cache_size = ${size}`, [], 'run');
  await setCache(pages);
  return () => setCache(before);
}

/**
 * Runs `work` with the connection's page cache raised to hold the whole file when the file is
 * at most CHECK_CACHE_LIMIT_BYTES, and puts the cache size back afterwards, also when `work`
 * fails. A failure to put it back is reported only when `work` itself succeeded.
 */
export async function withCheckCache<T>(ctx: DomainContext, work: () => Promise<T>): Promise<T> {
  return withCheckCacheThen(ctx, work, async (result) => result);
}

/**
 * As withCheckCache, then `next` with the work's answer while the cache size is put back, so
 * that what follows the work does not wait a round trip for it. The answer is `next`'s; its
 * failure comes first, then the work's, then the one of putting the cache back.
 */
async function withCheckCacheThen<T, U>(
  ctx: DomainContext,
  work: () => Promise<T>,
  next: (result: T) => Promise<U>,
): Promise<U> {
  const restore = await raiseCheckCache(ctx);
  if (restore === null) return next(await work());
  let result: T;
  try {
    result = await work();
  } catch (failure) {
    await restore().catch(() => undefined);
    throw failure;
  }
  const [restored, answer] = await Promise.allSettled([restore(), next(result)]);
  if (answer.status === 'rejected') throw answer.reason;
  if (restored.status === 'rejected') throw restored.reason;
  return answer.value;
}

/** What the check read: the quick check's verdict and, when it is "ok", the disagreeing batches. */
export interface CheckReadings {
  quickCheck: string;
  disagreeing: number;
}

// The count is sent beside the check rather than after it: it runs on a reader connection of
// its own while the check holds the writer, so the two take the time of the longer. Its answer
// counts only once the check has found the database "ok"; on a damaged one it may fail, and
// that failure is then not the boot's.
async function readBoth(ctx: DomainContext): Promise<CheckReadings> {
  const [check, count] = await Promise.allSettled([runQuickCheck(ctx), countDisagreeingBatches(ctx)]);
  if (check.status === 'rejected') throw check.reason;
  const quickCheck = check.value;
  if (quickCheck !== 'ok') return { quickCheck, disagreeing: 0 };
  if (count.status === 'rejected') throw count.reason;
  return { quickCheck, disagreeing: count.value };
}

/** Both reads of the check, the quick check under the larger page cache; no count on a damaged database. */
export function readChecks(ctx: DomainContext): Promise<CheckReadings> {
  return withCheckCache(ctx, () => readBoth(ctx));
}

/**
 * The check's reads as readChecks makes them, then `next` with them while the page cache is
 * put back: the boot's next steps do not wait for that. The answer is `next`'s.
 */
export function readChecksThen<T>(ctx: DomainContext, next: (readings: CheckReadings) => Promise<T>): Promise<T> {
  return withCheckCacheThen(ctx, () => readBoth(ctx), next);
}

/**
 * Checks the database and rebuilds disagreeing balances. The boot reads the checks first and
 * hands them in; a database that is not "ok" gets no rebuild, since counts written into
 * damaged pages would only spread the damage.
 */
export async function checkIntegrity(
  ctx: DomainContext,
  readings?: CheckReadings,
): Promise<{ quickCheck: string; balancesRebuilt: number }> {
  const { quickCheck, disagreeing } = readings ?? (await readChecks(ctx));
  if (quickCheck !== 'ok') return { quickCheck, balancesRebuilt: 0 };
  if (disagreeing > 0) {
    await runPlan(ctx.driver, [
      sqlStep(REBUILD_BALANCES),
      sqlStep(INSERT_MISSING_BALANCES),
      sqlStep(CLEAR_PRODUCT_STOCK),
      sqlStep(REBUILD_PRODUCT_STOCK),
      sqlStep(REBUILD_PRODUCT_LEVELS),
      auditStep(ctx, { userId: null, action: 'system.balances_rebuilt', details: { batches: disagreeing } }),
    ]);
  }
  return { quickCheck, balancesRebuilt: disagreeing };
}
