// This store's PCs against the real program: the main PC's registration and move, a removed
// counter, the printer settings rules, and the live-sales list read from app_meta.
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, runPlan, sqlStep } from '../data';
import { devices, heldCarts, shifts } from '../data/schema';
import { addUser, auditRows, openNewStore, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { listLiveSalesViewers } from '../users';
import { hasSeveralDevices, listDevices } from './device_list';
import { readDevice, readThisDevice, registerDevice, updateDevicePrinter } from './devices';

describe('devices against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('creates the main PC once, adopting loose carts and open shifts, and records a move to another machine', async () => {
    const now = ctx.clock.now();
    await runPlan(ctx.driver, [
      queryStep(ctx.db.insert(heldCarts).values({ id: 'cart-1', storeId: ctx.storeId, cashierId: 'u-1', payload: '{}', createdAt: now, updatedAt: now })),
      queryStep(ctx.db.insert(shifts).values({ id: 'shift-1', storeId: ctx.storeId, userId: 'u-1', openedAt: now, openingCash: 0, createdAt: now, updatedAt: now })),
    ]);
    const main = await registerDevice(ctx, { kind: 'main', machineId: ' M1-aaa ', appVersion: '0.2.4' });
    expect(main).toMatchObject({ name: 'Main PC', kind: 'main', machineId: 'M1-aaa', appVersion: '0.2.4', paperWidth: 80, autoPrint: true });
    expect(await ctx.db.select({ deviceId: heldCarts.deviceId }).from(heldCarts).all()).toEqual([{ deviceId: main.id }]);
    expect(await ctx.db.select({ deviceId: shifts.deviceId }).from(shifts).all()).toEqual([{ deviceId: main.id }]);

    expect(await registerDevice(ctx, { kind: 'main', machineId: 'M1-aaa', appVersion: '0.2.4' })).toEqual(main);
    const moved = await registerDevice(ctx, { kind: 'main', machineId: 'M1-bbb', appVersion: '' });
    expect(moved).toMatchObject({ id: main.id, machineId: 'M1-bbb', appVersion: '0.2.4' });
    expect(await auditRows(ctx, 'devices.main_moved')).toEqual([
      expect.objectContaining({ entityId: main.id, details: { from: 'M1-aaa', to: 'M1-bbb' } }),
    ]);
    await expect(registerDevice(ctx, { kind: 'main', name: 'X' })).rejects.toMatchObject({
      code: 'VALIDATION',
      details: { fieldErrors: { name: ['Enter a name for this PC'] } },
    });
  });

  it('refuses a counter whose row was removed, and reads deleted rows only by id', async () => {
    const now = ctx.clock.now();
    await runPlan(ctx.driver, [
      queryStep(ctx.db.insert(devices).values({ id: 'counter-1', storeId: ctx.storeId, name: 'Counter 1', kind: 'counter', createdAt: now, updatedAt: now })),
    ]);
    const counter = testContext(ctx.storeId, { deviceId: 'counter-1' });
    expect(await registerDevice(counter, { kind: 'counter', appVersion: '0.2.5' })).toMatchObject({ appVersion: '0.2.5' });
    await runPlan(ctx.driver, [queryStep(ctx.db.update(devices).set({ deletedAt: now }).where(eq(devices.id, 'counter-1')))]);
    await expect(registerDevice(counter, { kind: 'counter', appVersion: '0.2.6' })).rejects.toMatchObject({
      code: 'DEVICE_REVOKED',
      message: 'This counter was removed by the owner',
    });
    expect(await readThisDevice(counter)).toBeNull();
    expect(await readDevice(ctx, 'counter-1')).toMatchObject({ deletedAt: now });
  });

  it("lets a cashier set only his own PC's printer, and only the main PC choose bill-only PCs", async () => {
    const owner = await addUser(ctx, { username: 'owner-dev', role: 'owner', pin: '1234' });
    const cashier = await addUser(ctx, { username: 'cashier-dev', role: 'cashier', pin: '4321' });
    const now = ctx.clock.now();
    await runPlan(ctx.driver, [
      queryStep(ctx.db.insert(devices).values({ id: 'counter-2', storeId: ctx.storeId, name: 'Counter 2', kind: 'counter', createdAt: now, updatedAt: now })),
    ]);
    const main = (await ctx.db.select({ id: devices.id }).from(devices).where(eq(devices.kind, 'main')).get())!;
    const onMain = testContext(ctx.storeId, { deviceId: main.id });
    const onCounter = testContext(ctx.storeId, { deviceId: 'counter-2' });

    await expect(updateDevicePrinter(onCounter, cashier, main.id, {})).rejects.toMatchObject({ code: 'FORBIDDEN' });
    expect(await updateDevicePrinter(onCounter, cashier, 'counter-2', { printerName: ' EPSON ', paperWidth: 58, billOnly: true })).toMatchObject({
      printerName: 'EPSON',
      paperWidth: 58,
      billOnly: false,
    });
    await expect(updateDevicePrinter(onCounter, owner, 'counter-2', { billOnly: true })).rejects.toMatchObject({
      code: 'VALIDATION',
      details: { fieldErrors: { billOnly: ['Only the main PC can choose which PCs only make bills'] } },
    });
    expect(await updateDevicePrinter(onMain, owner, 'counter-2', { billOnly: true })).toMatchObject({ billOnly: true, paperWidth: 80 });
    await expect(updateDevicePrinter(onMain, owner, 'counter-1', {})).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'This PC is not in the list' });
    expect((await auditRows(ctx, 'devices.printer_updated')).map((r) => [r.userId, r.details])).toEqual([
      [cashier.id, { printerName: 'EPSON', paperWidth: 58, cashDrawer: false, autoPrint: true }],
      [owner.id, { printerName: '', paperWidth: 80, cashDrawer: false, autoPrint: true, billOnly: true }],
    ]);
  });

  it.each([
    ['missing', null, []],
    ['bad JSON', '["u-1",', []],
    ['not a list', '{"u-1":true}', []],
    ['mixed entries', '["u-1", 2, null, "u-2"]', ['u-1', 'u-2']],
  ])('lists live-sales viewers: %s', async (_name, value, ids) => {
    await runPlan(ctx.driver, [
      value === null
        ? sqlStep("DELETE FROM app_meta WHERE key = 'live_sales_viewers'")
        : sqlStep("INSERT INTO app_meta (key, value) VALUES ('live_sales_viewers', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [value]),
    ]);
    expect(await listLiveSalesViewers(ctx)).toEqual(ids);
  });

  it('lists the main PC first, then by name, removed PCs only when asked, and counts removed ones as having been there', async () => {
    const now = ctx.clock.now();
    await runPlan(ctx.driver, [
      queryStep(ctx.db.insert(devices).values({ id: 'counter-a', storeId: ctx.storeId, name: 'Aisle', kind: 'counter', createdAt: now, updatedAt: now })),
      queryStep(ctx.db.insert(devices).values({ id: 'counter-z', storeId: ctx.storeId, name: 'Zebra', kind: 'counter', createdAt: now, updatedAt: now })),
    ]);
    expect((await listDevices(ctx)).map((d) => d.name)).toEqual(['Main PC', 'Aisle', 'Counter 2', 'Zebra']);
    expect((await listDevices(ctx, { includeInactive: true })).map((d) => d.name)).toEqual(['Main PC', 'Aisle', 'Counter 1', 'Counter 2', 'Zebra']);
    expect(await hasSeveralDevices(ctx)).toBe(true);

    // Another store's rows are not this store's: it has had no PC at all.
    expect(await hasSeveralDevices(testContext('another-store'))).toBe(false);
    expect(await listDevices(testContext('another-store'), { includeInactive: true })).toEqual([]);
  });
});
