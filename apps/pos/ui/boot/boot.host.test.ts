// The boot against the real program in serve mode: first run, the rows a new store gets (once),
// the quick check that refuses a damaged database, the balance rebuild and the store settings.
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { nativeCommands, queryStep, ServiceCallError, sqlStep, type DomainContext } from '../data';
import { devices, paymentAccounts, store } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { appStore } from '../kit/store/app_store';
import { setUpStoreHere } from './first_run';
import { addUser, auditRows, rowsOf, singlePcCommands, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { bootApp, bootCounter } from './boot_app';
import { startBootAhead, takeBootAhead } from './boot_ahead';
import { sendBootCommandsAhead } from './commands_ahead';
import { checkIntegrity, readChecks } from './integrity';
import { decideRoute, resumeAfterBoot, validateBootSearch } from './route';
import { loadStoreSettings } from '../kit/store/store_settings';
import { loadSetupStep } from '../setup';
import { setClockOffset } from '../kit/clock/clock_now';
import { countCallRounds } from '../test_support/call_rounds';
import { keptAndSummedStock } from '../test_support/product_stock_figures';
import { seedBatch, seedProduct } from '../test_support/seeds';

const owner: SessionUser = {
  id: 'u-1',
  name: 'Amna',
  username: 'amna',
  role: 'owner',
  maxDiscountBps: 10_000,
  canTransfers: false,
  autoLockMinutes: null,
  theme: null,
};

describe('decideRoute', () => {
  it.each([
    ['owner', owner, false, '/setup/owner'],
    ['owner', null, false, '/setup/owner'],
    ['store', null, false, '/login'],
    ['store', owner, false, '/setup/store'],
    ['opening_stock', owner, true, '/setup/opening-stock'],
    ['done', owner, true, '/lock'],
    ['done', owner, false, '/app/sell'],
    ['done', null, true, '/login'],
  ] as const)('step %s, session %o, locked %s → %s', (setupStep, session, locked, route) => {
    expect(decideRoute({ setupStep, session, locked })).toBe(route);
  });
});

describe('resumeAfterBoot', () => {
  // A signed-out screen that sent the page to boot gets it back only where the boot would sign in.
  it.each([
    [{ from: '/forgot' }, '/login', '/forgot'],
    [{ from: '/login' }, '/login', '/login'],
    [{ from: '/forgot' }, '/setup/owner', '/setup/owner'],
    [{ from: '/forgot' }, '/start', '/start'],
    [{ from: '/app/settings' }, '/login', '/login'],
    [{}, '/login', '/login'],
  ])('search %o, decided %s → %s', (search, decided, route) => {
    expect(resumeAfterBoot(decided, validateBootSearch(search).from)).toBe(route);
  });
});

describe('boot against the serve host', () => {
  let fh: FrameHost;
  const batches = () => fh.sent.filter((c) => c.command === 'db_batch');

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('sends a fresh PC to /start, then makes the new store its rows once and asks for an owner', async () => {
    expect(await bootApp(singlePcCommands)).toBe('/start');
    expect(appStore.getState()).toMatchObject({ lanMode: 'single', ctx: null, appInfo: { version: expect.any(String) } });

    await setUpStoreHere();
    fh.sent.length = 0;
    const first = bootApp(singlePcCommands);
    expect(bootApp(singlePcCommands)).toBe(first);
    expect(await first).toBe('/setup/owner');
    expect(batches()).toHaveLength(3);

    const { ctx, appInfo, store: settings } = appStore.getState();
    const context = ctx as DomainContext;
    expect(settings).toMatchObject({ id: context.storeId, invoicePrefix: 'INV', billOnly: false });
    expect(
      await context.db.select({ name: paymentAccounts.name, type: paymentAccounts.type, isSystem: paymentAccounts.isSystem }).from(paymentAccounts).all(),
    ).toEqual([{ name: 'Cash', type: 'cash', isSystem: true }]);
    const device = await context.db.select().from(devices).all();
    expect(device).toEqual([
      expect.objectContaining({ id: context.deviceId, name: 'Main PC', kind: 'main', machineId: appInfo?.machineId, appVersion: appInfo?.version }),
    ]);
    expect(await auditRows(context, 'devices.created')).toEqual([
      expect.objectContaining({ entity: 'devices', entityId: context.deviceId, details: { kind: 'main', name: 'Main PC' } }),
    ]);

    // The second boot finds every row in place: only the last-use time is written.
    fh.sent.length = 0;
    expect(await bootApp(singlePcCommands)).toBe('/setup/owner');
    expect(batches()).toHaveLength(1);
    expect(batches()[0].args.steps).toEqual([
      expect.objectContaining({ sql: expect.stringMatching(/^INSERT INTO app_meta/), params: ['last_seen_at', expect.any(String)] }),
    ]);
    expect((appStore.getState().ctx as DomainContext).deviceId).toBe(context.deviceId);
  });

  it('hands the boot started ahead of its screen to that screen once: a page load boots once', async () => {
    const startups = () => fh.sent.filter((c) => c.command === 'startup').length;
    fh.sent.length = 0;
    startBootAhead(singlePcCommands);
    startBootAhead(singlePcCommands);
    const taken = takeBootAhead();
    expect(await taken).toBe('/setup/owner');
    expect(startups()).toBe(1);
    // Taken once: the next page load at "/" starts a run of its own.
    startBootAhead(singlePcCommands);
    expect(await takeBootAhead()).toBe('/setup/owner');
    expect(startups()).toBe(2);
  });

  it("asks this PC's LAN role once startup has answered, so a PC whose store opened boots as main", async () => {
    const order: string[] = [];
    const commands = {
      ...nativeCommands,
      startup: async () => {
        const answer = await nativeCommands.startup();
        order.push('startup answered');
        return answer;
      },
      lanMode: async () => {
        order.push('lan_mode asked');
        return nativeCommands.lanMode();
      },
    };
    expect(await bootApp(commands)).toBe('/setup/owner');
    expect(order).toEqual(['startup answered', 'lan_mode asked']);
    expect(appStore.getState().lanMode).toBe('main');
  });

  it("takes the first commands sent ahead of the page's screens once each, lan_mode asked only after startup answered", async () => {
    const order: string[] = [];
    const logged = <T>(name: string, send: () => Promise<T>) => async () => {
      order.push(`${name} asked`);
      const answer = await send();
      order.push(`${name} answered`);
      return answer;
    };
    const commands = {
      ...singlePcCommands,
      appInfo: logged('app_info', singlePcCommands.appInfo),
      startup: logged('startup', singlePcCommands.startup),
      lanMode: logged('lan_mode', singlePcCommands.lanMode),
    };
    const ahead = sendBootCommandsAhead(commands);
    const sent = [...order];
    expect(await bootApp(ahead)).toBe('/setup/owner');
    expect(sent).toEqual(['app_info asked', 'startup asked']);
    expect(order.filter((o) => o.endsWith('asked'))).toEqual(['app_info asked', 'startup asked', 'lan_mode asked']);
    expect(order.indexOf('lan_mode asked')).toBeGreaterThan(order.indexOf('startup answered'));
    // A later boot in the same page asks the native side afresh.
    order.length = 0;
    expect(await bootApp(ahead)).toBe('/setup/owner');
    expect(order.filter((o) => o.endsWith('asked'))).toEqual(['app_info asked', 'startup asked', 'lan_mode asked']);
  });

  it('sends the reads that wait on nothing together: a boot over an existing store waits for six rounds of answers', async () => {
    const calls = countCallRounds(fh.host.token);
    try {
      expect(await bootApp(singlePcCommands)).toBe('/setup/owner');
    } finally {
      calls.stop();
    }
    // app_info and startup; the check's cache settings beside the reads of the store row, the
    // cash account and the main PC; the raised cache; the quick check beside the balance count
    // (on a reader of its own); the cache put back beside the last-use write and the store settings' two reads; the owner
    // and the stored setup step, read together (this store has no owner yet).
    expect(calls.rounds).toEqual([
      ['app_info', 'startup'],
      ['SELECT', 'select', 'select', 'select'],
      ['PRAGMA'],
      ['PRAGMA', 'SELECT'],
      ['PRAGMA', 'db_batch', 'select', 'select'],
      ['select', 'select'],
    ]);
  });

  it('fails the boot with DB_CORRUPT before any write when the quick check is not ok', async () => {
    fh.sent.length = 0;
    fh.intercept = (command, args) =>
      command === 'db_query' && args.sql === 'PRAGMA quick_check' ? [['*** in database main ***\nPage 7: never used']] : undefined;
    try {
      const failure = await bootApp(singlePcCommands).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(ServiceCallError);
      expect(failure).toMatchObject({ code: 'DB_CORRUPT', message: expect.stringContaining('Page 7: never used') });
      expect(batches()).toEqual([]);
    } finally {
      fh.intercept = null;
    }
  });

  it('fails with the native code as a page error, and the next call boots afresh', async () => {
    const wrongKey = { ...singlePcCommands, startup: () => Promise.reject({ code: 'DB_WRONG_KEY', message: 'wrong key' }) };
    const failure = await bootApp(wrongKey).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ServiceCallError);
    expect(failure).toMatchObject({ code: 'DB_WRONG_KEY' });
    expect(await bootApp(singlePcCommands)).toBe('/setup/owner');
  });

  it('rebuilds the balances that disagree with the movements, and writes nothing when all agree', async () => {
    const ctx = testContext((appStore.getState().ctx as DomainContext).storeId);
    const move = (batchId: string, qtyBase: number) =>
      sqlStep(
        "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) VALUES (?, ?, ?, 'p-1', ?, 'adjustment', ?)",
        [ctx.ids.newId(), ctx.storeId, batchId, qtyBase, ctx.clock.now()],
      );
    await ctx.driver.batch([
      move('b-cached-5', 10),
      move('b-cached-5', -3),
      sqlStep("UPDATE batch_balances SET qty_on_hand = 5 WHERE batch_id = 'b-cached-5'"),
      sqlStep("INSERT INTO batch_balances (batch_id, qty_on_hand) VALUES ('b-no-moves', 4)"),
      move('b-no-row', 6),
      sqlStep("DELETE FROM batch_balances WHERE batch_id = 'b-no-row'"),
      move('b-right', 2),
    ]);

    expect(await checkIntegrity(ctx)).toEqual({ quickCheck: 'ok', balancesRebuilt: 3 });
    const { rows } = await ctx.driver.query('SELECT batch_id, qty_on_hand FROM batch_balances ORDER BY batch_id', [], 'all');
    expect(rows).toEqual([
      ['b-cached-5', 7],
      ['b-no-moves', 0],
      ['b-no-row', 6],
      ['b-right', 2],
    ]);
    expect(await auditRows(ctx, 'system.balances_rebuilt')).toEqual([expect.objectContaining({ userId: null, details: { batches: 3 } })]);

    fh.sent.length = 0;
    expect(await checkIntegrity(ctx)).toEqual({ quickCheck: 'ok', balancesRebuilt: 0 });
    expect(batches()).toEqual([]);
  });

  it('rebuilds each product\'s kept stock figure from the rebuilt balances, and its reorder level beside it', async () => {
    const ctx = testContext((appStore.getState().ctx as DomainContext).storeId);
    const units = [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }];
    const product = await seedProduct(ctx, { name: 'Panadol', reorderLevel: 50, units });
    const kept = await seedBatch(ctx, { product, qty: 30 });
    await seedBatch(ctx, { product, qty: 12, status: 'blocked' });
    await ctx.driver.batch([
      sqlStep('UPDATE batch_balances SET qty_on_hand = qty_on_hand + 9 WHERE batch_id = ?', [kept.id], 1),
      sqlStep('UPDATE product_stock SET qty_on_hand = 999, reorder_level = 7'),
      sqlStep("INSERT INTO product_stock (store_id, product_id, qty_on_hand) VALUES (?, 'no-such-product', 5)", [ctx.storeId]),
    ]);
    const before = await keptAndSummedStock(ctx);
    expect(before.kept).not.toEqual(before.summed);

    expect(await checkIntegrity(ctx)).toEqual({ quickCheck: 'ok', balancesRebuilt: 1 });
    const after = await keptAndSummedStock(ctx);
    expect(after.kept).toEqual(after.summed);
    expect(after.kept).toContainEqual([ctx.storeId, product.id, 30]);
    expect(await rowsOf(ctx, 'SELECT reorder_level FROM product_stock WHERE product_id = ?', [product.id])).toEqual([[50]]);
  });

  it('holds a page cache of the whole file only while the check reads, and puts it back when a read fails', async () => {
    const ctx = testContext((appStore.getState().ctx as DomainContext).storeId);
    const first = async (sql: string) => ((await ctx.driver.query(sql, [], 'all')).rows as unknown[][])[0][0];
    const before = await first('PRAGMA cache_size');
    const pages = await first('PRAGMA page_count');
    const real = ctx.driver;
    const seen: unknown[] = [];
    const failQuickCheck = { on: false };
    ctx.driver = {
      ...real,
      async query(sql, params, method) {
        if (sql === 'PRAGMA quick_check') {
          seen.push(await first('PRAGMA cache_size'));
          if (failQuickCheck.on) throw new ServiceCallError('DB_ERROR', 'database error: disk I/O error');
        }
        return real.query(sql, params, method);
      },
    };

    expect(await readChecks(ctx)).toEqual({ quickCheck: 'ok', disagreeing: 0 });
    expect(seen).toEqual([pages]);
    expect(await first('PRAGMA cache_size')).toBe(before);

    failQuickCheck.on = true;
    await expect(readChecks(ctx)).rejects.toMatchObject({ code: 'DB_ERROR' });
    expect(seen).toEqual([pages, pages]);
    expect(await first('PRAGMA cache_size')).toBe(before);
  });

  it('keeps an unpaired counter on /start with LAN_NOT_PAIRED and writes nothing', async () => {
    fh.sent.length = 0;
    // lan_status is not built natively yet: its answer for an unpaired PC is given here.
    const unpaired = { ...singlePcCommands, lanStatus: async () => ({ mode: 'unpaired', error: 'no pairing file' }), clockOffset: async () => 0 };
    expect(await bootCounter('store-1', unpaired)).toBe('/start');
    expect(appStore.getState().counterProblem).toEqual({ code: 'LAN_NOT_PAIRED', message: 'no pairing file' });
    const single = { ...unpaired, lanStatus: async () => ({ mode: 'single' }) };
    expect(await bootCounter('store-1', single)).toBe('/start');
    expect(appStore.getState().counterProblem).toEqual({ code: 'LAN_NOT_PAIRED', message: 'not a counter' });
    expect(fh.sent).toEqual([]);
  });

  // The counter's reads go through the main PC; db_query fails with the link's code when it cannot reach it.
  // Which of the parallel reads fails first is the network's choice: the store row's alone (a
  // read of the typed query builder, which wraps the failure) must end the same way.
  it.each([
    { code: 'LAN_UNREACHABLE', message: 'the main PC did not answer', route: '/start', failing: 'every read' },
    { code: 'LAN_UNREACHABLE', message: 'the main PC did not answer', route: '/start', failing: 'the store row' },
    { code: 'LAN_REVOKED', message: 'this counter was removed', route: '/start', failing: 'every read' },
    { code: 'DB_ERROR', message: 'database error: disk I/O error', route: null, failing: 'every read' },
  ])('a counter whose store reads fail with $code ($failing): the blocked screen for a link code, else the failure card', async ({ code, message, route, failing }) => {
    const counter = {
      ...singlePcCommands,
      lanMode: async () => 'counter',
      lanStatus: async () => ({ mode: 'counter', deviceId: 'dev-counter', connected: false, error: code, clockOffsetMs: 250, latencyMs: null, retryAt: null }),
      clockOffset: async () => 250,
    };
    appStore.getState().setCounterProblem(null);
    fh.intercept = (command, args) => {
      if (command === 'db_query' && (failing === 'every read' || /from "store"/.test(String(args.sql)))) throw { code, message };
      return undefined;
    };
    try {
      const outcome = await bootApp(counter).catch((e: unknown) => e);
      if (route === null) {
        expect(outcome).toBeInstanceOf(ServiceCallError);
        expect(outcome).toMatchObject({ code, message });
        expect(appStore.getState().counterProblem).toBeNull();
      } else {
        expect(outcome).toBe(route);
        expect(appStore.getState().counterProblem).toEqual({ code, message });
      }
    } finally {
      fh.intercept = null;
      setClockOffset(0);
    }
  });

  it("overlays this PC's printer settings on the store row, and refuses a missing store row", async () => {
    const booted = appStore.getState().ctx as DomainContext;
    const ctx = testContext(booted.storeId, { deviceId: booted.deviceId });
    await ctx.driver.batch([
      queryStep(ctx.db.update(store).set({ printerName: 'Store printer', paperWidth: 80 }).where(eq(store.id, ctx.storeId))),
      queryStep(ctx.db.update(devices).set({ printerName: 'Counter EPSON', paperWidth: 58, billOnly: true }).where(eq(devices.id, ctx.deviceId))),
    ]);
    expect(await loadStoreSettings(ctx)).toMatchObject({ printerName: 'Counter EPSON', paperWidth: 58, billOnly: true });
    expect(await loadStoreSettings(testContext(ctx.storeId))).toMatchObject({ printerName: 'Store printer', paperWidth: 80, billOnly: false });
    await expect(loadStoreSettings(testContext('no-such-store'))).rejects.toMatchObject({
      code: 'NOT_FOUND',
      message: 'Store settings are missing',
    });
  });

  it('reads the setup position: owner, the stored step, recovery for anything else, done', async () => {
    const ctx = testContext((appStore.getState().ctx as DomainContext).storeId);
    const setStep = (value: string) =>
      ctx.driver.batch([
        sqlStep("INSERT INTO app_meta (key, value) VALUES ('setup_step', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [value]),
      ]);
    expect(await loadSetupStep(ctx)).toBe('owner');
    await addUser(ctx, { username: 'owner-setup', role: 'owner', pin: '1234', isActive: false });
    expect(await loadSetupStep(ctx)).toBe('recovery');
    await setStep('opening_stock');
    expect(await loadSetupStep(ctx)).toBe('opening_stock');
    for (const word of ['owner', 'toString', 'done']) {
      await setStep(word);
      expect(await loadSetupStep(ctx)).toBe('recovery');
    }
    await ctx.driver.batch([queryStep(ctx.db.update(store).set({ setupCompletedAt: ctx.clock.now() }).where(eq(store.id, ctx.storeId)))]);
    expect(await loadSetupStep(ctx)).toBe('done');
  });
});
