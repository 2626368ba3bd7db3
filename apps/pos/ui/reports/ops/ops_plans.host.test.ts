// The query plans of every statement the audit log, shifts, transfers and tax reports send, on
// a small generated store (the app never runs ANALYZE, so a plan is the same at any size):
// periods are found through the (store, time) indexes with both bounds, and nothing walks a
// table of documents.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { periodRange } from '../../backoffice';
import { addUser, testClock, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { explainStatements, openPlanStore, scannedTables, type SentStatement, sentStatements } from '../../test_support/query_plans';
import { countAudit, exportAudit, listAudit } from '../audit/audit_log';
import { auditNames } from '../audit/audit_names';
import { LOOKUP_KINDS } from '../audit/audit_keys';
import { shiftsReport } from './shifts_report';
import { taxReport } from './tax_report';
import { transfersReport } from './transfers_report';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const LARGE_TABLES = ['sales', 'sale_lines', 'sale_payments', 'stock_movements', 'audit_log', 'fiscal_submissions', 'outbox'];

describe('audit, shifts, transfers and tax query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  const sent: SentStatement[] = [];

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 29, { products: 30, batches: 60, movements: 600, sales: 40 }));
    const owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    for (const kind of ['today', 'month', 'lastMonth'] as const) {
      const period = periodRange(kind, NOW);
      const filters = { actionPrefix: 'sales.', userId: owner.id, search: '50%' };
      await Promise.all([
        listAudit(watched, period, { limit: 50 }),
        listAudit(watched, period, filters),
        countAudit(watched, period),
        countAudit(watched, period, filters),
        exportAudit(watched, period, { search: 'x' }),
        shiftsReport(watched, period),
        transfersReport(watched, period),
        taxReport(watched, period),
      ]);
    }
    await auditNames(watched, LOOKUP_KINDS.map((kind) => ({ kind, id: `${kind}-1` })));
    sent.push(...sentStatements(watched.driver));
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('walks no large table and reaches periods through the time indexes, both bounds', async () => {
    const plans = await explainStatements(ctx.driver, sent);
    for (const { sql, plan } of plans) {
      for (const table of LARGE_TABLES) expect(scannedTables({ sql, plan }), `${sql}\n${plan}`).not.toContain(table);
    }
    const audit = plans.filter((p) => /audit_log/.test(p.sql));
    expect(audit.length).toBeGreaterThanOrEqual(12);
    for (const { sql, plan } of audit) {
      expect(plan, sql).toMatch(/SEARCH audit_log USING (COVERING )?INDEX idx_audit_log_store_created \(store_id=\? AND created_at>\? AND created_at<\?\)/);
    }
    const tax = plans.filter((p) => /fiscal_submissions/.test(p.sql));
    expect(tax).toHaveLength(3);
    for (const { sql, plan } of tax) {
      expect(plan, sql).toMatch(/SEARCH s USING COVERING INDEX idx_sales_store_created_deleted \(store_id=\? AND created_at>\? AND created_at<\?\)/);
      expect(plan, sql).toContain('SEARCH sl USING COVERING INDEX idx_sale_lines_sale_deleted (sale_id=? AND deleted_at=?)');
      expect(plan, sql).toMatch(/SEARCH f USING INDEX sqlite_autoindex_fiscal_submissions_1 \(id=\?\)|SEARCH f USING INTEGER PRIMARY KEY/);
    }
    // Names: one statement per kind, each by primary key.
    const lookups = plans.filter((p) => / IN \(\?/.test(p.sql));
    expect(lookups).toHaveLength(LOOKUP_KINDS.length);
  });
});
