// The tax authority's side of the year: the store reports to "fbr" from its go-live (two months
// into the year, 1 March for a year from 1 January), so the triggers gave every sale and return
// from then on a queued submission and the earlier ones "before_go_live". Here they reach the
// statuses the fiscal worker leaves: the first week after go-live accepted in test mode, then
// mostly accepted with a fiscal number, one in two hundred rejected, one in two hundred needing
// a check, and the last evening's still queued. A few statements over ranges of rows, each one
// statement; which rows fail follows their order of insertion, so the same seed gives the same.
import { sqlStep } from '../../data';
import { DAY_MS } from '../../stock';
import type { BenchSection } from './generation_types';

const SETTLE_SQL = `UPDATE fiscal_submissions SET
  status = CASE rowid % 200 WHEN 7 THEN 'rejected' WHEN 13 THEN 'needs_check' ELSE 'accepted' END,
  test_mode = CASE WHEN created_at < ?1 THEN 1 ELSE 0 END,
  fiscal_invoice_no = CASE WHEN rowid % 200 IN (7, 13) THEN NULL ELSE 'FBR' || printf('%012d', rowid) END,
  qr_payload = CASE WHEN rowid % 200 IN (7, 13) THEN NULL ELSE 'FBR' || printf('%012d', rowid) END,
  attempts = CASE rowid % 200 WHEN 13 THEN 3 ELSE 1 END,
  last_error_code = CASE rowid % 200 WHEN 7 THEN '0046' WHEN 13 THEN 'TIMEOUT' ELSE NULL END,
  last_error_message = CASE rowid % 200 WHEN 7 THEN 'Invalid buyer registration number' WHEN 13 THEN 'No answer from the tax service' ELSE NULL END,
  sent_at = created_at + 4000,
  answered_at = CASE rowid % 200 WHEN 13 THEN NULL ELSE created_at + 6000 END,
  updated_at = created_at + 6000
WHERE store_id = ?2 AND status = 'queued' AND created_at >= ?3 AND created_at < ?4`;

export const fiscalSection: BenchSection = {
  name: 'fiscal submissions in their final statuses',
  async make({ ctx, writer, made }) {
    const year = made.year;
    if (year === undefined || year.fiscalGoLiveAt === null) return;
    const testModeUntil = year.fiscalGoLiveAt + 7 * DAY_MS;
    const lastEvening = year.days[year.days.length - 1] + 18 * 3_600_000;
    // A month at a time, so that no one statement grows with the store.
    for (let from = year.fiscalGoLiveAt; from < lastEvening; from += 30 * DAY_MS) {
      await writer.add(sqlStep(SETTLE_SQL, [testModeUntil, ctx.storeId, from, Math.min(from + 30 * DAY_MS, lastEvening)]));
    }
  },
};
