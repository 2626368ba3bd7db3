// StoreSettings: the store row (the shop's name and licence number included) with this PC's own
// printer settings laid over it, as every screen reads the store. Printers belong to the PC,
// so the live devices row wins. Single store switches that services check (the default tax,
// whether shifts are used) have their own one-column reads.
import { and, eq, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { devices, store } from '../../data/schema';

export type StoreRow = typeof store.$inferSelect;

export interface StoreSettings extends StoreRow {
  billOnly: boolean;
}

export async function loadStoreSettings(ctx: DomainContext): Promise<StoreSettings> {
  // The two reads go together: neither waits on the other's answer.
  const [row, device] = await Promise.all([
    ctx.db.select().from(store).where(eq(store.storeId, ctx.storeId)).get(),
    ctx.deviceId === '' ? undefined : readPrinterOverlay(ctx, ctx.deviceId),
  ]);
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Store settings are missing');
  return device === undefined ? { ...row, billOnly: false } : { ...row, ...device };
}

/** The printer fields of this store's live devices row `deviceId`. */
function readPrinterOverlay(ctx: DomainContext, deviceId: string) {
  return ctx.db
    .select({
      printerName: devices.printerName,
      paperWidth: devices.paperWidth,
      cashDrawer: devices.cashDrawer,
      autoPrint: devices.autoPrint,
      billOnly: devices.billOnly,
    })
    .from(devices)
    .where(and(eq(devices.id, deviceId), eq(devices.storeId, ctx.storeId), isNull(devices.deletedAt)))
    .get();
}

/** The store's default tax in basis points; 0 when the store row is missing. */
export async function readDefaultTaxBps(ctx: DomainContext): Promise<number> {
  const row = await ctx.db
    .select({ bps: store.defaultTaxBps })
    .from(store)
    .where(eq(store.storeId, ctx.storeId))
    .get();
  return row?.bps ?? 0;
}

/** The store's switch for shifts; a store without its row counts as using them. */
export async function usesShifts(ctx: DomainContext): Promise<boolean> {
  const row = await ctx.db.select({ useShifts: store.useShifts }).from(store).where(eq(store.storeId, ctx.storeId)).get();
  return row?.useShifts ?? true;
}
