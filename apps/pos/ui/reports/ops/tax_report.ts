// The tax report: tax collected on the period's sales by rate and tariff (PCT) code, split by
// what the tax authority did with each sale. Returns are not deducted: the authority is told of
// them separately.
import type { Period } from '../../backoffice';
import { num, queryRows } from '../../backoffice';
import type { DomainContext } from '../../data';

export interface TaxRow {
  taxBps: number;
  /** Empty when the product has none. */
  pctCode: string;
  sales: number;
  tax: number;
  /** Accepted by the authority in live mode. */
  reported: number;
  /** Accepted in test mode only. */
  testOnly: number;
  /** Waiting, refused, to check, or never queued. */
  notReported: number;
  /** Sold before the store started reporting; never sent. */
  beforeGoLive: number;
}

// The period's lines are summed per product and rate first, each sale's submission read once
// for all its lines, and only those sums meet the products: a year holds hundreds of thousands
// of lines but only thousands of such sums.
export const TAX_REPORT_SQL = `SELECT coalesce(l.tax_bps, p.tax_bps, 0) AS rate, p.pct_code AS pct,
            sum(l.sales), sum(l.tax), sum(l.reported), sum(l.test_only), sum(l.not_reported), sum(l.before_go_live)
       FROM (SELECT sl.product_id, sl.tax_bps, sum(sl.line_total) AS sales, sum(sl.tax) AS tax,
                    sum(CASE WHEN f.status = 'accepted' AND f.test_mode = 0 THEN sl.line_total ELSE 0 END) AS reported,
                    sum(CASE WHEN f.status = 'accepted' AND f.test_mode = 1 THEN sl.line_total ELSE 0 END) AS test_only,
                    sum(CASE WHEN f.status IS NULL OR f.status IN ('queued', 'sending', 'rejected', 'needs_check') THEN sl.line_total ELSE 0 END) AS not_reported,
                    sum(CASE WHEN f.status = 'before_go_live' THEN sl.line_total ELSE 0 END) AS before_go_live
               FROM sales s
               LEFT JOIN fiscal_submissions f ON f.id = 'sale:' || s.id
               CROSS JOIN sale_lines sl ON sl.sale_id = s.id AND sl.deleted_at IS NULL
              WHERE s.store_id = ? AND s.deleted_at IS NULL AND s.created_at >= ? AND s.created_at < ?
              GROUP BY sl.product_id, sl.tax_bps) AS l
       JOIN products p ON p.id = l.product_id
      GROUP BY rate, pct
      ORDER BY rate DESC, pct`;

export async function taxReport(ctx: DomainContext, period: Period): Promise<{ rows: TaxRow[] }> {
  const rows = await queryRows(
    ctx,
    TAX_REPORT_SQL,
    [ctx.storeId, period.from, period.to],
    ['taxBps', 'pctCode', 'sales', 'tax', 'reported', 'testOnly', 'notReported', 'beforeGoLive'],
  );
  return {
    rows: rows.map((r) => ({
      taxBps: num(r.taxBps),
      pctCode: r.pctCode === null || r.pctCode === undefined ? '' : String(r.pctCode),
      sales: num(r.sales),
      tax: num(r.tax),
      reported: num(r.reported),
      testOnly: num(r.testOnly),
      notReported: num(r.notReported),
      beforeGoLive: num(r.beforeGoLive),
    })),
  };
}
