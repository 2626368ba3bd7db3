// What the selling side and the tax page read of fiscal reporting: whether the store reports to
// a tax authority and how, and where one document's submission stands. The fiscal worker
// writes the submissions; the page only shows them.
import { and, eq } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { fiscalSubmissions, store } from '../data/schema';

export type FiscalDocType = (typeof fiscalSubmissions.$inferSelect)['docType'];
export type FiscalStatus = (typeof fiscalSubmissions.$inferSelect)['status'];

export interface FiscalSettings {
  /** null: the store reports to no tax authority. */
  authority: 'fbr' | null;
  /** Documents made from this time on are reported (epoch ms); null before a date is set. */
  goLiveAt: number | null;
  /** How long a receipt waits for the fiscal number before printing without it (3 to 10). */
  printWaitSeconds: number;
  serviceFee: boolean;
}

/** A submission as a receipt and the wait for the fiscal number see it. */
export interface FiscalSubmission {
  status: FiscalStatus;
  fiscalInvoiceNo: string | null;
  qrPayload: string | null;
  /** Accepted by the authority's sandbox, not for real. */
  testMode: boolean;
}

/** NOT_FOUND "Store settings are missing" without the store row. */
export async function readFiscalSettings(ctx: DomainContext): Promise<FiscalSettings> {
  const row = await ctx.db
    .select({
      authority: store.fiscalAuthority,
      goLiveAt: store.fiscalGoLiveAt,
      printWaitSeconds: store.fiscalPrintWaitS,
      serviceFee: store.fiscalServiceFee,
    })
    .from(store)
    .where(eq(store.id, ctx.storeId))
    .get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Store settings are missing');
  return { ...row, authority: row.authority === 'fbr' ? 'fbr' : null };
}

// The submission rows' ids as the insert triggers make them.
const ID_PREFIX: Record<FiscalDocType, string> = { sale: 'sale:', sale_return: 'return:' };

/** The store's submission of one document, or null when it has none. */
export async function readFiscalSubmission(
  ctx: DomainContext,
  docType: FiscalDocType,
  docId: string,
): Promise<FiscalSubmission | null> {
  const row = await ctx.db
    .select({
      status: fiscalSubmissions.status,
      fiscalInvoiceNo: fiscalSubmissions.fiscalInvoiceNo,
      qrPayload: fiscalSubmissions.qrPayload,
      testMode: fiscalSubmissions.testMode,
    })
    .from(fiscalSubmissions)
    .where(and(eq(fiscalSubmissions.id, `${ID_PREFIX[docType]}${docId}`), eq(fiscalSubmissions.storeId, ctx.storeId)))
    .get();
  return row === undefined ? null : { ...row, testMode: row.testMode === 1 };
}

export type SaleFiscalState = FiscalSubmission;

/** The store's submission of one sale, or null. */
export function readSaleFiscalState(ctx: DomainContext, saleId: string): Promise<SaleFiscalState | null> {
  return readFiscalSubmission(ctx, 'sale', saleId);
}
