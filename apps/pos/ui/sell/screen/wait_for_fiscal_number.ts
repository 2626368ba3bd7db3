// The short wait after a sale in a store that reports to the tax authority: the receipt prints
// with the fiscal number when it comes back within the store's print wait, else without it.
import type { DomainContext } from '../../data';
import { readFiscalSubmission, type FiscalDocType, type FiscalSubmission } from '../../fiscal';

export const FISCAL_POLL_MS = 250;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The document's last read submission (null without one) once accepted or the wait is spent. */
export async function waitForFiscalNumber(
  ctx: DomainContext,
  docType: FiscalDocType,
  docId: string,
  seconds: number,
): Promise<FiscalSubmission | null> {
  let polls = Math.max(0, Math.ceil((seconds * 1_000) / FISCAL_POLL_MS));
  let submission = await readFiscalSubmission(ctx, docType, docId);
  while (polls > 0 && submission !== null && submission.status !== 'accepted') {
    polls -= 1;
    await pause(FISCAL_POLL_MS);
    submission = await readFiscalSubmission(ctx, docType, docId);
  }
  return submission;
}
