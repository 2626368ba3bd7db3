// The data layer against the real program in serve mode and its encrypted store database:
// plans through db_batch, reads through db_query, and how their failures reach the user.
import { and, eq, sql } from 'drizzle-orm';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startHost, type Host } from '../../../../e2e/host-launcher.mjs';
import { auditStep, writeAudit } from './audit';
import { nativeCommands } from './commands';
import { createDomainContext, uuidV7, type ContextLimiter, type DomainContext } from './context';
import { createNativeDriver } from './driver';
import { errorMessage, GuardFailedError, ServiceCallError, toServiceError, type Translate } from './errors';
import { httpTransport, invokeNative, setTransport } from './native';
import { queryStep, runPlan, sqlStep, type QueryMethod } from './plan';
import { createQueryBuilder } from './query-builder';
import { appMeta, auditLog, outbox, paymentAccounts, sales, sequences, stockMovements, store, users } from './schema';

const GENERIC = 'Something went wrong. Please try again.';
const GUARD = 'The last action could not be completed safely and was not saved. Please try again.';
const texts: Record<string, string> = { 'errors.generic': GENERIC, 'errors.GUARD_FAILED': GUARD };
const translate: Translate = (key, options) => texts[key] ?? options?.defaultValue ?? key;

/** A limiter over an in-memory map: five failures lock a key for a minute. */
function memoryLimiter(now: () => number): ContextLimiter {
  const entries = new Map<string, { failures: number; lockedUntil: number }>();
  return {
    assertAllowed(key) {
      if ((entries.get(key)?.lockedUntil ?? 0) > now()) throw new Error('locked');
    },
    recordFailure(key) {
      const failures = (entries.get(key)?.failures ?? 0) + 1;
      entries.set(key, { failures, lockedUntil: failures >= 5 ? now() + 60_000 : 0 });
    },
    recordSuccess(key) {
      entries.delete(key);
    },
  };
}

describe('data layer against the serve host', () => {
  let host: Host;
  let sentCalls = 0;
  let bumps = 0;
  let nowMs = Date.UTC(2026, 11, 14, 8, 0, 0);
  let ctx: DomainContext;
  const storeId = uuidV7(Date.now());

  const rowCount = async (table: string) => {
    const { rows } = await ctx.driver.query(`select count(*) from "${table}"`, [], 'get');
    return (rows as number[])[0];
  };

  beforeAll(async () => {
    host = await startHost();
    const fetchWithOrigin: typeof fetch = (input, init) => {
      sentCalls += 1;
      return fetch(`${host.origin}${String(input)}`, init);
    };
    setTransport(httpTransport(host.token, fetchWithOrigin));
    // Boot as the page does: no store yet, the store id written by a plan, then ready.
    expect(await nativeCommands.startup()).toEqual({ status: 'noStore' });
    const boot = createNativeDriver();
    await runPlan(boot, [queryStep(createQueryBuilder(boot).insert(appMeta).values({ key: 'store_id', value: storeId }))]);
    expect(await nativeCommands.startup()).toEqual({ status: 'ready', storeId });
    const clock = { now: () => nowMs };
    ctx = createDomainContext(storeId, '', {
      clock,
      bumpDataVersion: () => (bumps += 1),
      limiter: memoryLimiter(clock.now),
      clockGuard: { problem: () => null, verified: () => true },
    });
  });

  afterAll(async () => {
    setTransport(null);
    await host?.stop();
    host?.cleanup();
  });

  beforeEach(() => {
    ctx.deviceId = '';
  });

  it('writes a plan with its audit row and reads it back as records', async () => {
    const before = bumps;
    const { changes } = await runPlan(ctx.driver, [
      queryStep(ctx.db.insert(store).values({ id: storeId, storeId, createdAt: nowMs, updatedAt: nowMs })),
      auditStep(ctx, { userId: null, action: 'store.details_updated', entity: 'store', entityId: storeId, details: { a: 1 } }),
    ]);
    expect(changes).toEqual([1, 1]);
    expect(bumps - before).toBe(1);

    const row = await ctx.db.select().from(store).where(eq(store.id, storeId)).get();
    expect(row).toMatchObject({
      id: storeId,
      storeId,
      invoicePrefix: 'INV',
      theme: 'graphite',
      fiscalPrintWaitS: 3,
      paperWidth: 80,
      allowQuickReceive: true,
      stripFirst: false,
      logo: null,
      createdAt: nowMs,
    });

    const audit = await ctx.db.select().from(auditLog).where(eq(auditLog.entityId, storeId)).all();
    expect(audit).toEqual([
      expect.objectContaining({ action: 'store.details_updated', details: '{"a":1}', deviceId: null, userId: null, approvedBy: null, createdAt: nowMs }),
    ]);
    const queued = await ctx.db
      .select({ op: outbox.op })
      .from(outbox)
      .where(and(eq(outbox.tableName, 'store'), eq(outbox.rowId, storeId)))
      .all();
    expect(queued).toEqual([{ op: 'insert' }]);
  });

  it('raises the data version for changes, not for audit-only plans', async () => {
    const before = bumps;
    await writeAudit(ctx, { id: 'u-1' }, 'auth.logout');
    await runPlan(ctx.driver, [auditStep(ctx, { userId: 'u-1', action: 'auth.locked' }), auditStep(ctx, { userId: 'u-1', action: 'auth.locked' })]);
    expect(bumps).toBe(before);
    await runPlan(ctx.driver, [
      auditStep(ctx, { userId: 'u-1', action: 'store.details_updated' }),
      queryStep(ctx.db.update(store).set({ phone: '0300', updatedAt: nowMs }).where(eq(store.id, storeId)), 1),
    ]);
    expect(bumps).toBe(before + 1);
    const logout = await ctx.db.select({ details: auditLog.details }).from(auditLog).where(eq(auditLog.action, 'auth.logout')).get();
    expect(logout).toEqual({ details: '{}' });
  });

  it('fails a plan whose guard does not hold, writing nothing', async () => {
    const before = bumps;
    const accountId = ctx.ids.newId();
    const failure = await runPlan(ctx.driver, [
      queryStep(
        ctx.db.insert(paymentAccounts).values({ id: accountId, storeId, name: 'JazzCash', type: 'wallet', createdAt: nowMs, updatedAt: nowMs }),
      ),
      queryStep(ctx.db.update(users).set({ name: 'X' }).where(eq(users.id, 'no-such-user')), 1),
    ]).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(GuardFailedError);
    expect(failure).toMatchObject({ stepIndex: 1, expected: 1, actual: 0 });
    expect(errorMessage(failure, translate)).toBe(GUARD);
    expect(await ctx.db.select({ id: paymentAccounts.id }).from(paymentAccounts).where(eq(paymentAccounts.id, accountId)).get()).toBeUndefined();
    expect(bumps).toBe(before);
  });

  it.each([
    ['a movement below zero', 'batch_balances_qty_ck', (c: DomainContext) =>
      queryStep(c.db.insert(stockMovements).values({ id: c.ids.newId(), storeId, batchId: c.ids.newId(), productId: 'p', qtyBase: -5, type: 'adjustment', createdAt: nowMs }))],
    ['a change to the audit log', 'append-only table: audit_log', (c: DomainContext) =>
      queryStep(c.db.update(auditLog).set({ action: 'x' }).where(eq(auditLog.entityId, storeId)))],
  ])('reports a database refusal (%s) by its code only', async (_name, nativeText, badStep) => {
    const before = { bumps, accounts: await rowCount('payment_accounts'), audit: await rowCount('audit_log') };
    const failure = await runPlan(ctx.driver, [
      queryStep(ctx.db.insert(paymentAccounts).values({ id: ctx.ids.newId(), storeId, name: 'Bank', type: 'bank', createdAt: nowMs, updatedAt: nowMs })),
      badStep(ctx),
      auditStep(ctx, { userId: null, action: 'inventory.stock_adjusted' }),
    ]).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ServiceCallError);
    expect(failure).toMatchObject({ code: 'DB_ERROR' });
    expect((failure as Error).message).toContain(nativeText);
    expect(errorMessage(failure, translate)).toBe(GENERIC);
    expect({ bumps, accounts: await rowCount('payment_accounts'), audit: await rowCount('audit_log') }).toEqual(before);
  });

  it('passes a channel refusal on as a plain error with its text', async () => {
    const unknown = (await invokeNative('no_such_command').catch(toServiceError)) as Error;
    expect(unknown.constructor).toBe(Error);
    expect(unknown.message).toBe('Command no_such_command not found');
    expect(errorMessage(unknown, translate)).toBe(GENERIC);

    const mistyped = (await ctx.driver.query('select 1', [], 'first' as QueryMethod).catch((e: unknown) => e)) as Error;
    expect(mistyped.constructor).toBe(Error);
    expect(mistyped.message).toMatch(/^invalid args `method` for command `db_query`/);
    expect(errorMessage(mistyped, translate)).toBe(GENERIC);
  });

  it('reads rows in each mode and converts parameters on the way', async () => {
    expect(await ctx.db.select().from(store).where(eq(store.id, 'missing')).get()).toBeUndefined();
    const none = await ctx.driver.query('select 1 where 0', [], 'get');
    expect('rows' in none).toBe(false);
    expect(await ctx.db.select({ id: store.id, theme: store.theme }).from(store).values()).toEqual([[storeId, 'graphite']]);
    expect(await ctx.db.select().from(store).where(eq(store.id, storeId)).get()).toMatchObject({ theme: 'graphite', useShifts: true });
    expect(await ctx.driver.query('PRAGMA quick_check', [], 'all')).toEqual({ rows: [['ok']] });

    const when = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6));
    const { rows } = await ctx.driver.query('select ?, ?, ?, ?, ?, ?', [true, null, undefined, 5, 'a', when], 'get');
    expect(rows).toEqual([1, null, null, 5, 'a', when.getTime()]);

    const sentBefore = sentCalls;
    for (const bad of [Number.NaN, Number.POSITIVE_INFINITY, new Date('nope'), { a: 1 }]) {
      await expect(ctx.driver.query('select ?', [bad], 'get')).rejects.toThrow(/^Unsupported SQL parameter type: /);
      expect(() => runPlan(ctx.driver, [sqlStep('select ?', [bad])])).toThrow(TypeError);
    }
    expect(sentCalls).toBe(sentBefore);
  });

  it('computes values inside the plan and binds user text as values', async () => {
    ctx.deviceId = 'device-main';
    const note = "x'); drop table sales; --";
    const year = 2026;
    const take = () => [
      queryStep(ctx.db.insert(sequences).values({ name: 'invoice', year, nextValue: 1 }).onConflictDoNothing()),
      queryStep(
        ctx.db
          .update(sequences)
          .set({ nextValue: sql`${sequences.nextValue} + 1` })
          .where(and(eq(sequences.name, 'invoice'), eq(sequences.year, year))),
        1,
      ),
      auditStep(ctx, {
        userId: 'u-1',
        action: 'sales.completed',
        entity: 'sales',
        entityId: 'sale-1',
        detailsSql: sql`json_object('number', (select ${sequences.nextValue} - 1 from ${sequences} where ${sequences.name} = ${'invoice'} and ${sequences.year} = ${year}), 'note', ${note})`,
      }),
    ];
    nowMs += 1000;
    await runPlan(ctx.driver, take());
    await runPlan(ctx.driver, take());
    const rows = await ctx.db
      .select({ details: auditLog.details, deviceId: auditLog.deviceId, createdAt: auditLog.createdAt, entityId: auditLog.entityId })
      .from(auditLog)
      .where(eq(auditLog.action, 'sales.completed'))
      .all();
    expect(rows.map((r) => ({ ...r, details: JSON.parse(r.details) }))).toEqual([
      { details: { number: 1, note }, deviceId: 'device-main', createdAt: nowMs, entityId: 'sale-1' },
      { details: { number: 2, note }, deviceId: 'device-main', createdAt: nowMs, entityId: 'sale-1' },
    ]);
    expect(await ctx.db.select({ id: sales.id }).from(sales).all()).toEqual([]);
  });

  it('hashes and checks secrets through the native commands', async () => {
    const hash = await ctx.hasher.hash('2468');
    expect(hash).toMatch(/^\$argon2id\$/);
    expect(await ctx.hasher.verify(hash, '2468')).toBe(true);
    expect(await ctx.hasher.verify(hash, '1357')).toBe(false);
  });
});
