// The tax page's view of the submission queue: how many rows stand in each status, the rows of
// one status newest first, and whether the oldest queued row has waited too long. The rows are
// the fiscal worker's, which never marks one deleted, so `deleted_at` is not looked at.
import { and, desc, eq, lt, type SQL } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { devices, fiscalSubmissions, saleReturns, sales } from '../data/schema';
import type { FiscalDocType, FiscalStatus } from './fiscal_reads';

/** How often the counts, the sandbox flag and the connection badge are asked again. */
export const FISCAL_POLL_MS = 30_000;
/** A queued row older than this makes the queue overdue. */
export const FISCAL_OVERDUE_MS = 86_400_000;
export const FISCAL_LIST_LIMIT = 50;

export const FISCAL_STATUS_ORDER: readonly FiscalStatus[] = ['queued', 'sending', 'accepted', 'rejected', 'needs_check', 'before_go_live'];

export type FiscalCounts = Record<FiscalStatus, number> & {
  /** `created_at` of the oldest queued row, or null when none is queued. */
  oldestQueuedAt: number | null;
};

export interface FiscalSubmissionRow {
  id: string;
  docType: FiscalDocType;
  docId: string;
  /** The sale's invoice number, else the return's number, else "". */
  docNo: string;
  deviceId: string | null;
  deviceName: string | null;
  status: FiscalStatus;
  fiscalInvoiceNo: string | null;
  attempts: number;
  lastErrorCode: string | null;
  lastErrorMessage: string | null;
  createdAt: number;
  answeredAt: number | null;
}

// One statement: each status counted over its own range of the status index, and the oldest
// queued row found by one seek into it. Counting range by range steps through the index about
// 1.7 times as fast as grouping every row by its status, and statuses the page does not know are
// never counted at all.
const COUNT_SQL = `SELECT ${FISCAL_STATUS_ORDER.map(
  (status) => `(SELECT count(*) FROM fiscal_submissions WHERE store_id = ?1 AND status = '${status}')`,
).join(', ')}, (SELECT min(created_at) FROM fiscal_submissions WHERE store_id = ?1 AND status = 'queued')`;

export async function countFiscalSubmissions(ctx: DomainContext): Promise<FiscalCounts> {
  const { rows } = await ctx.driver.query(COUNT_SQL, [ctx.storeId], 'get');
  const answer = rows as unknown as number[];
  const counts = Object.fromEntries(FISCAL_STATUS_ORDER.map((status, i) => [status, answer[i]])) as Record<FiscalStatus, number>;
  return { ...counts, oldestQueuedAt: (answer[FISCAL_STATUS_ORDER.length] as number | null) ?? null };
}

export interface FiscalListQuery {
  status: FiscalStatus;
  /** Only rows made before this time (epoch ms). */
  before?: number;
  limit?: number;
}

export async function listFiscalSubmissions(
  ctx: DomainContext,
  { status, before, limit = FISCAL_LIST_LIMIT }: FiscalListQuery,
): Promise<FiscalSubmissionRow[]> {
  const f = fiscalSubmissions;
  const where: SQL[] = [eq(f.storeId, ctx.storeId), eq(f.status, status)];
  if (before !== undefined) where.push(lt(f.createdAt, before));
  const rows = await ctx.db
    .select({
      id: f.id,
      docType: f.docType,
      docId: f.docId,
      invoiceNo: sales.invoiceNo,
      returnNo: saleReturns.returnNo,
      deviceId: f.deviceId,
      deviceName: devices.name,
      status: f.status,
      fiscalInvoiceNo: f.fiscalInvoiceNo,
      attempts: f.attempts,
      lastErrorCode: f.lastErrorCode,
      lastErrorMessage: f.lastErrorMessage,
      createdAt: f.createdAt,
      answeredAt: f.answeredAt,
    })
    .from(f)
    .leftJoin(devices, eq(devices.id, f.deviceId))
    .leftJoin(sales, and(eq(f.docType, 'sale'), eq(sales.id, f.docId)))
    .leftJoin(saleReturns, and(eq(f.docType, 'sale_return'), eq(saleReturns.id, f.docId)))
    .where(and(...where))
    .orderBy(desc(f.createdAt), desc(f.id))
    .limit(limit)
    .all();
  return rows.map(({ id, docType, docId, invoiceNo, returnNo, ...rest }) => ({ id, docType, docId, docNo: invoiceNo ?? returnNo ?? '', ...rest }));
}

/** True when a queued row has waited more than a day by this PC's clock. */
export function isQueueOverdue(counts: FiscalCounts | null, now: number): boolean {
  return counts !== null && counts.queued > 0 && counts.oldestQueuedAt !== null && now - counts.oldestQueuedAt > FISCAL_OVERDUE_MS;
}
