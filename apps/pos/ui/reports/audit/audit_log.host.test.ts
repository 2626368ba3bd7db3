// The audit log's reads against the real program in serve mode: the period, the person, area
// and search filters (typed wildcards match themselves), names for the ids a row mentions
// (bound, never written into the SQL, and at most 200 per kind), and the export's row cap.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { addUser, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedStore } from '../../test_support/seeds';
import { auditDetailRows } from './audit_detail';
import { countAudit, exportAudit, listAudit, type AuditFilters } from './audit_log';
import { auditNames, auditRefs, NAMES_PER_KIND } from './audit_names';

const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute).getTime();
const dec14 = { from: at(14, 0), to: at(15, 0) };

describe('audit log against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;

  const row = (id: string, createdAt: number, action: string, over: { user?: string | null; approver?: string; entity?: string; entityId?: string; details?: string; device?: string; store?: string } = {}) =>
    sqlStep(
      'INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, device_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
      [id, over.store ?? ctx.storeId, over.user === undefined ? cashier.id : over.user, over.approver ?? null, action, over.entity ?? null, over.entityId ?? null, over.details ?? '{}', over.device ?? null, createdAt],
    );

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await addUser(ctx, { name: 'Amna', username: 'amna', role: 'owner', pin: '1111' });
    cashier = await addUser(ctx, { name: 'Sara', username: 'sara', role: 'cashier', pin: '2222' });
    const now = ctx.clock.now();
    await runSteps(ctx, [
      sqlStep('INSERT INTO manufacturers (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)', ["maker'1", ctx.storeId, 'Getz', now, now]),
      sqlStep("INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES ('dev-1', ?, 'Front counter', 'main', ?, ?)", [ctx.storeId, now, now]),
      row('a1', at(14, 9), 'sales.completed', { details: '{"total":50000,"saleId":"gone-sale"}', device: 'dev-1' }),
      row('a2', at(14, 10), 'catalog.manufacturer_created', { user: owner.id, entity: 'manufacturers', entityId: "maker'1", details: '{"name":"Getz"}' }),
      row('a3', at(14, 11), 'inventory.stock_adjusted', { approver: owner.id, details: '{"reason":"50% off day","discountBps":500}' }),
      row('a4', at(14, 11), 'purchasing.supplier_updated', { user: owner.id, details: 'not json{' }),
      row('a5', at(14, 12), 'auth.login', { details: '{"note":"a_b\\\\c"}' }),
      row('a6', at(14, 12), 'auth.logout', { details: '{"note":"axb"}' }),
      row('a7', at(14, 13), 'shift.opened', { user: null, details: '{"note":"O\'Brien"}' }),
      // Outside: the evening before, the next midnight, another store.
      row('b1', at(13, 23, 59), 'sales.completed'),
      row('b2', at(15, 0), 'sales.completed'),
      row('b3', at(14, 9), 'sales.completed', { store: 'other-store' }),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('lists the period newest first with both names, and counts what it lists', async () => {
    const rows = await listAudit(ctx, dec14);
    expect(rows.map((r) => r.id)).toEqual(['a7', 'a6', 'a5', 'a4', 'a3', 'a2', 'a1']);
    expect(rows.find((r) => r.id === 'a3')).toMatchObject({ userName: 'Sara', approvedByName: 'Amna', action: 'inventory.stock_adjusted' });
    expect(rows.find((r) => r.id === 'a7')).toMatchObject({ userName: null, approvedByName: null });
    expect(await countAudit(ctx, dec14)).toBe(7);
    expect((await listAudit(ctx, dec14, { limit: 2, offset: 2 })).map((r) => r.id)).toEqual(['a5', 'a4']);
  });

  it('filters by person (done or approved), area and literal search', async () => {
    const cases: [AuditFilters, string[]][] = [
      [{ userId: owner.id }, ['a4', 'a3', 'a2']],
      [{ actionPrefix: 'sales.' }, ['a1']],
      [{ actionPrefix: 'auth.', userId: cashier.id }, ['a6', 'a5']],
      // "%" and "_" are what was typed: "50%" is not "50…" (a1's total), "a_b" is not "axb".
      [{ search: '50%' }, ['a3']],
      [{ search: 'a_b' }, ['a5']],
      [{ search: 'b\\\\c' }, ['a5']],
      [{ search: "O'Brien" }, ['a7']],
      [{ search: 'manufacturer' }, ['a2']],
      [{ search: '   ' }, ['a7', 'a6', 'a5', 'a4', 'a3', 'a2', 'a1']],
    ];
    for (const [filters, ids] of cases) {
      expect((await listAudit(ctx, dec14, filters)).map((r) => r.id), JSON.stringify(filters)).toEqual(ids);
      expect(await countAudit(ctx, dec14, filters), JSON.stringify(filters)).toBe(ids.length);
    }
  });

  it('names what a row mentions through bound ids, and says when an id no longer resolves', async () => {
    const rows = await listAudit(ctx, dec14);
    const byId = (id: string) => rows.find((r) => r.id === id)!;
    const names = await auditNames(ctx, [...auditRefs(byId('a1')), ...auditRefs(byId('a2'))]);
    expect(names.manufacturers?.get("maker'1")).toBe('Getz');
    expect(names.devices?.get('dev-1')).toBe('Front counter');
    expect(auditDetailRows(byId('a1'), names)).toEqual([
      { label: 'Total', value: 'Rs 500' },
      { label: 'Sale', value: 'No longer in the system' },
    ]);
    // The entity is named once, first; its "name" detail follows as recorded.
    expect(auditDetailRows(byId('a2'), names)[0]).toEqual({ label: 'Company', value: 'Getz' });
    // Details that are not JSON are no details: the row still lists, with nothing recorded.
    expect(auditDetailRows(byId('a4'), names)).toEqual([]);
  });

  it('looks up at most 200 ids of a kind in one statement', async () => {
    const watched = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: {} });
    const refs = Array.from({ length: 500 }, (_, i) => ({ kind: 'users' as const, id: i === 0 ? owner.id : `user-${i}'x` }));
    const names = await auditNames(watched, [...refs, { kind: 'manufacturers', id: "maker'1" }]);
    expect(names.users).toEqual(new Map([[owner.id, 'Amna']]));
    const reads = watched.driver.calls.filter((c) => c.kind === 'query');
    expect(reads).toHaveLength(2);
    const usersRead = reads.find((c) => c.kind === 'query' && c.sql.includes('FROM users'))!;
    expect(usersRead.kind === 'query' && usersRead.params).toHaveLength(1 + NAMES_PER_KIND);
    expect(reads.every((c) => c.kind === 'query' && !c.sql.includes("'x") && !c.sql.includes('maker'))).toBe(true);
  });

  it('refuses an export above the cap with its count, before reading a row', async () => {
    const from = new Date(2026, 0, 5).getTime();
    await runSteps(ctx, [
      sqlStep(
        `INSERT INTO audit_log (id, store_id, user_id, action, details, created_at)
         WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20001)
         SELECT 'bulk-' || i, ?, ?, 'auth.login', '{}', ? + i FROM n`,
        [ctx.storeId, cashier.id, from],
      ),
    ]);
    const watched = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: {} });
    const period = { from, to: from + 86_400_000 };
    await expect(exportAudit(watched, period)).rejects.toMatchObject({
      code: 'VALIDATION',
      message: 'This export has 20001 rows, more than the 20000 the app can export at once. Narrow the filters and try again.',
    });
    expect(watched.driver.calls).toHaveLength(1);
    expect((await exportAudit(ctx, period, { search: 'nothing like this' }))).toEqual([]);
    expect((await exportAudit(ctx, dec14, { actionPrefix: 'auth.' })).map((r) => r.id)).toEqual(['a6', 'a5']);
  });
});
