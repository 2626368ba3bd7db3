// The settings services against the real program: one plan with one audit row per save, the
// permission each save asks for, and nothing written by a save that fails.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { SessionUser } from '../kit/store/session_user';
import { registerDevice } from '../devices';
import { addUser, auditRows, ensureStoreRows, openNewStore, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { saveStoreDetails, savePreferences, saveThisPcPrinter, setStoreTheme } from './settings_services';
import { loadStoreSettings } from '../kit/store/store_settings';

const DETAILS = {
  storeName: ' Shifa Pharmacy ',
  drugLicenseNo: 'DSL-0042',
  address: '12 Mall Road, Lahore',
  phone: '0300 1234567',
  ntn: '1234567-8',
  logo: null,
  receiptFooter: 'Get well soon',
};
const PREFS = { expiryAlertDays: 120, defaultTaxBps: 1750, invoicePrefix: 'shf', autoLockMinutes: 10 };

describe('settings services against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;
  let owner: SessionUser;
  let cashier: SessionUser;

  const batches = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const identity = async () => {
    const { storeName, drugLicenseNo } = await loadStoreSettings(ctx);
    return { storeName, drugLicenseNo };
  };

  beforeAll(async () => {
    fh = await startFrameHost();
    const storeId = await openNewStore();
    await ensureStoreRows(testContext(storeId));
    const main = await registerDevice(testContext(storeId), { kind: 'main', machineId: 'M1' });
    ctx = testContext(storeId, { deviceId: main.id });
    owner = await addUser(ctx, { username: 'owner', role: 'owner', pin: '1111' });
    cashier = await addUser(ctx, { username: 'cashier', role: 'cashier', pin: '2222' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('refuses a cashier every store save, sending nothing', async () => {
    const before = fh.sent.length;
    for (const save of [
      () => saveStoreDetails(ctx, cashier, DETAILS),
      () => savePreferences(ctx, cashier, PREFS),
      () => setStoreTheme(ctx, cashier, 'night'),
    ]) {
      await expect(save()).rejects.toMatchObject({ code: 'FORBIDDEN', message: 'You do not have permission to do this' });
    }
    expect(fh.sent.length).toBe(before);
  });

  it('saves the store details with the name and licence in one plan on the store row, which the outbox carries', async () => {
    const before = batches();
    const saved = await saveStoreDetails(ctx, owner, DETAILS);
    expect(batches()).toBe(before + 1);
    expect(saved).toMatchObject({ storeName: 'Shifa Pharmacy', drugLicenseNo: 'DSL-0042', address: '12 Mall Road, Lahore', strn: '', brandColor: '#0a0a0a' });
    const again = await saveStoreDetails(ctx, owner, { ...DETAILS, storeName: 'Shifa Medicos', brandColor: '#ABCDEF' });
    expect(again).toMatchObject({ storeName: 'Shifa Medicos', brandColor: '#abcdef' });
    expect(await identity()).toEqual({ storeName: 'Shifa Medicos', drugLicenseNo: 'DSL-0042' });
    const { rows } = await ctx.driver.query(
      "SELECT json_extract(payload, '$.store_name'), json_extract(payload, '$.drug_license_no') FROM outbox WHERE table_name = 'store' ORDER BY seq DESC LIMIT 1",
      [],
      'all',
    );
    expect(rows).toEqual([['Shifa Medicos', 'DSL-0042']]);
    expect(await auditRows(ctx, 'store.details_updated')).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'store', entityId: ctx.storeId, details: {} },
      { userId: owner.id, approvedBy: null, entity: 'store', entityId: ctx.storeId, details: {} },
    ]);
  });

  it('writes nothing when a save fails, in validation or inside the plan', async () => {
    const before = batches();
    await expect(saveStoreDetails(ctx, owner, { ...DETAILS, storeName: 'Other', phone: 'call me' })).rejects.toMatchObject({
      code: 'VALIDATION',
      details: { fieldErrors: { phone: ['Enter a valid phone number'] } },
    });
    expect(batches()).toBe(before);
    // A store without its row: the update changes nothing, so the plan is undone before its audit row.
    const elsewhere = testContext('no-such-store', { deviceId: ctx.deviceId });
    await expect(saveStoreDetails(elsewhere, owner, { ...DETAILS, storeName: 'Other' })).rejects.toMatchObject({
      name: 'GuardFailedError',
      stepIndex: 0,
    });
    expect(await identity()).toMatchObject({ storeName: 'Shifa Medicos' });
    expect(await auditRows(ctx, 'store.details_updated')).toHaveLength(2);
  });

  it('saves preferences, keeping the switches left out', async () => {
    await savePreferences(ctx, owner, { ...PREFS, useShifts: false, roundTotals: true });
    const saved = await savePreferences(ctx, owner, { ...PREFS, stripFirst: true });
    expect(saved).toMatchObject({ ...PREFS, invoicePrefix: 'SHF', useShifts: false, stripFirst: true, roundTotals: true });
    expect((await auditRows(ctx, 'store.preferences_updated')).map((r) => r.details)).toEqual([
      { ...PREFS, invoicePrefix: 'SHF', useShifts: false, roundTotals: true },
      { ...PREFS, invoicePrefix: 'SHF', stripFirst: true },
    ]);
  });

  it('sets the store theme and refuses an unknown one', async () => {
    const before = batches();
    expect(await setStoreTheme(ctx, owner, 'night')).toMatchObject({ theme: 'night' });
    expect(batches()).toBe(before + 1);
    await expect(setStoreTheme(ctx, owner, 'pink')).rejects.toMatchObject({ details: { fieldErrors: { theme: ['Choose one of the themes'] } } });
    expect(await auditRows(ctx, 'store.theme_updated')).toEqual([expect.objectContaining({ userId: owner.id, entityId: ctx.storeId, details: { theme: 'night' } })]);
  });

  it("saves this PC's printer for a cashier, leaving bill-only to the manager on the main PC", async () => {
    const byCashier = await saveThisPcPrinter(ctx, cashier, { printerName: ' EPSON TM-T20 ', paperWidth: 58, billOnly: true });
    expect(byCashier).toMatchObject({ printerName: 'EPSON TM-T20', paperWidth: 58, billOnly: false, storeName: 'Shifa Medicos' });
    expect(await saveThisPcPrinter(ctx, owner, { printerName: 'EPSON TM-T20', billOnly: true })).toMatchObject({ paperWidth: 80, billOnly: true });
    await expect(saveThisPcPrinter(ctx, owner, { printerName: 'p'.repeat(201) })).rejects.toMatchObject({
      details: { fieldErrors: { printerName: ['Printer name is too long'] } },
    });
    await expect(saveThisPcPrinter(testContext(ctx.storeId), cashier, {})).rejects.toMatchObject({
      code: 'NOT_FOUND',
      message: 'This PC is not registered yet',
    });
    expect((await auditRows(ctx, 'devices.printer_updated')).map((r) => [r.userId, r.entityId])).toEqual([
      [cashier.id, ctx.deviceId],
      [owner.id, ctx.deviceId],
    ]);
  });
});
