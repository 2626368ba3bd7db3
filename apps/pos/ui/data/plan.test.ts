import { eq } from 'drizzle-orm';
import { describe, expect, it } from 'vitest';
import { auditStep } from './audit';
import type { DomainContext } from './context';
import { isAuditInsert, trackDataVersion, type NativeDriver } from './driver';
import { queryStep, runPlan, sqlStep, toSqlParam, type PlanStep } from './plan';
import { createQueryBuilder, sql } from './query-builder';
import { store, users } from './schema';

describe('toSqlParam and sqlStep', () => {
  it.each([
    ['null', null, null],
    ['absent', undefined, null],
    ['true', true, 1],
    ['false', false, 0],
    ['integer', 5, 5],
    ['real', -1.5, -1.5],
    ['text', 'a', 'a'],
    ['date-time', new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)), Date.UTC(2026, 0, 2, 3, 4, 5, 6)],
  ])('%s is sent as it binds', (_name, given, sent) => {
    expect(toSqlParam(given)).toBe(sent);
  });

  it.each([
    ['a record', { a: 1 }, 'object'],
    ['a list', [1], 'object'],
    ['a function', () => 1, 'function'],
    ['a symbol', Symbol('s'), 'symbol'],
    ['a bigint', 10n, 'bigint'],
    ['NaN', Number.NaN, 'non-finite number'],
    ['Infinity', Number.POSITIVE_INFINITY, 'non-finite number'],
    ['-Infinity', Number.NEGATIVE_INFINITY, 'non-finite number'],
    ['an invalid date', new Date('not a date'), 'invalid date'],
  ])('%s is refused naming its type', (_name, given, type) => {
    expect(() => toSqlParam(given)).toThrow(new TypeError(`Unsupported SQL parameter type: ${type}`));
    expect(() => sqlStep('select ?', [given])).toThrow(TypeError);
  });

  it('writes expectChanges only when given, and keeps 0', () => {
    const guarded = sqlStep('update t set a = ?', [true, null, undefined, 5, 'a'], 0);
    expect(guarded).toEqual({ sql: 'update t set a = ?', params: [1, null, null, 5, 'a'], expectChanges: 0 });
    const plain = sqlStep('delete from t');
    expect(plain).toEqual({ sql: 'delete from t', params: [] });
    expect('expectChanges' in plain).toBe(false);
    expect(Object.keys(JSON.parse(JSON.stringify(plain)))).toEqual(['sql', 'params']);
  });
});

describe('runPlan and the data version', () => {
  function recordingDriver(fail = false) {
    const batches: PlanStep[][] = [];
    const driver: NativeDriver = {
      query: async () => ({ rows: [] }),
      batch: async (steps) => {
        batches.push([...steps]);
        if (fail) throw new Error('refused');
        return { changes: steps.map(() => 1) };
      },
    };
    return { driver, batches };
  }

  it('sends nothing for an empty plan', async () => {
    const { driver, batches } = recordingDriver();
    await expect(runPlan(driver, [])).resolves.toEqual({ changes: [] });
    expect(batches).toEqual([]);
  });

  it.each([
    ['audit inserts only', ['insert into "audit_log" (x) values (?)', '  \n INSERT INTO "AUDIT_LOG" (x) values (?)'], 0],
    ['an audit insert and an update', ['insert into "audit_log" (x) values (?)', 'update "users" set "name" = ?'], 1],
    ['a look-alike table name', ['insert into "audit_log_copy" (x) values (?)'], 1],
    ['an audit insert written without quotes', ['insert into audit_log (x) values (?)'], 1],
  ])('a plan of %s bumps %i time(s)', async (_name, sqls, bumps) => {
    let count = 0;
    const { driver } = recordingDriver();
    await runPlan(trackDataVersion(driver, () => (count += 1)), sqls.map((s) => sqlStep(s)));
    expect(count).toBe(bumps);
  });

  it('bumps nothing when the plan fails', async () => {
    let count = 0;
    const { driver } = recordingDriver(true);
    await expect(runPlan(trackDataVersion(driver, () => (count += 1)), [sqlStep('update t set a = 1')])).rejects.toThrow(
      'refused',
    );
    expect(count).toBe(0);
  });

  it('recognises the audit insert only at the start of the text', () => {
    expect(isAuditInsert(sqlStep('select 1; insert into "audit_log" (x) values (1)'))).toBe(false);
  });
});

describe('statements of the query builder', () => {
  const db = createQueryBuilder({ query: async () => ({ rows: [] }) });

  it.each([
    ['select', queryStep(db.select({ id: users.id }).from(users).where(eq(users.isActive, true))), 'select "id" from "users" where "users"."is_active" = ?', [1]],
    ['update', queryStep(db.update(store).set({ stripFirst: false }).where(eq(store.id, 's')), 1), 'update "store" set "strip_first" = ? where "store"."id" = ?', [0, 's']],
    ['delete', queryStep(db.delete(users).where(eq(users.id, 'u'))), 'delete from "users" where "users"."id" = ?', ['u']],
  ])('renders %s in lower case with quoted names and placeholders', (_name, step, text, params) => {
    expect(step.sql).toBe(text);
    expect(step.params).toEqual(params);
  });

  it('renders an audit row as an insert into "audit_log", binding detailsSql values where it stands', () => {
    const ctx = { db, storeId: 'S', deviceId: '', ids: { newId: () => 'A1' }, clock: { now: () => 42 } } as unknown as DomainContext;
    const step = auditStep(ctx, { userId: 'u', action: 'sales.completed', entityId: 'e', detailsSql: sql`json_object('note', ${"'); drop table sales; --"})` });
    expect(step.sql).toMatch(/^insert into "audit_log" \("id", "store_id", "user_id", "approved_by", "action", "entity", "entity_id", "details", "device_id", "created_at"\) values /);
    expect(step.sql).not.toContain('drop table');
    expect(step.params).toEqual(['A1', 'S', 'u', null, 'sales.completed', null, 'e', "'); drop table sales; --", null, 42]);
    expect('expectChanges' in step).toBe(false);
    expect(auditStep(ctx, { userId: null, action: 'auth.logout' }).params[7]).toBe('{}');
  });
});
