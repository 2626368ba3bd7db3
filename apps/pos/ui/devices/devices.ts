// This store's PCs (devices rows): the registration each PC makes of itself at boot, the reads
// of the sign-in and printer screens, and the printer settings of a PC.
import { and, eq, isNull } from 'drizzle-orm';
import { z } from 'zod';

import {
  auditStep,
  DomainError,
  DomainErrorCode,
  hasPermission,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
  type PermissionHolder,
  type PlanStep,
} from '../data';
import { devices, heldCarts, shifts, store } from '../data/schema';
import { fieldFailure } from '../kit/forms/field_failure';

export type DeviceRow = typeof devices.$inferSelect;

/** A PC's name as people type it: trimmed, 2 to 40 characters. */
export const deviceNameSchema = z.string().trim().min(2, 'Enter a name for this PC').max(40, 'Name is too long');

const registrationInput = z.object({
  kind: z.enum(['main', 'counter']),
  name: deviceNameSchema.default('Main PC'),
  machineId: z.string().trim().max(200).default(''),
  appVersion: z.string().trim().max(40).default(''),
});

export type DeviceRegistration = z.input<typeof registrationInput>;

export async function readDevice(ctx: DomainContext, deviceId: string): Promise<DeviceRow | null> {
  const row = await ctx.db
    .select()
    .from(devices)
    .where(and(eq(devices.id, deviceId), eq(devices.storeId, ctx.storeId)))
    .get();
  return row ?? null;
}

export async function readThisDevice(ctx: DomainContext): Promise<DeviceRow | null> {
  if (ctx.deviceId === '') return null;
  const row = await readDevice(ctx, ctx.deviceId);
  return row !== null && row.deletedAt === null ? row : null;
}

export const thisDevice = readThisDevice;
export const getDevice = readDevice;

async function readLiveMain(ctx: DomainContext): Promise<DeviceRow | undefined> {
  return ctx.db
    .select()
    .from(devices)
    .where(and(eq(devices.storeId, ctx.storeId), eq(devices.kind, 'main'), isNull(devices.deletedAt)))
    .get();
}

/** The store's live main PC, or null. */
export async function mainDevice(ctx: DomainContext): Promise<DeviceRow | null> {
  return (await readLiveMain(ctx)) ?? null;
}

/** The PC's name for lines that name where something happened; "another PC" for no id or an unknown one. */
export async function deviceNameOf(ctx: DomainContext, deviceId: string | null): Promise<string> {
  if (deviceId === null || deviceId === '') return 'another PC';
  return (await readDevice(ctx, deviceId))?.name ?? 'another PC';
}

/** The row as saved, read back after a write. */
export async function storedRow(ctx: DomainContext, id: string): Promise<DeviceRow> {
  const row = await readDevice(ctx, id);
  if (row === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'This PC is not in the list');
  return row;
}

/** A new id for the store's main PC; held carts and open shifts without a PC become its own. */
async function insertMain(ctx: DomainContext, input: z.output<typeof registrationInput>): Promise<DeviceRow> {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  const printer = await ctx.db
    .select({ printerName: store.printerName, paperWidth: store.paperWidth, cashDrawer: store.cashDrawer, autoPrint: store.autoPrint })
    .from(store)
    .where(eq(store.storeId, ctx.storeId))
    .get();
  const steps: PlanStep[] = [
    queryStep(
      ctx.db.insert(devices).values({
        id,
        storeId: ctx.storeId,
        name: input.name,
        kind: 'main',
        machineId: input.machineId,
        appVersion: input.appVersion,
        printerName: printer?.printerName ?? '',
        paperWidth: printer?.paperWidth === 58 ? 58 : 80,
        cashDrawer: printer?.cashDrawer ?? false,
        autoPrint: printer?.autoPrint ?? true,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    queryStep(
      ctx.db
        .update(heldCarts)
        .set({ deviceId: id, updatedAt: now })
        .where(and(eq(heldCarts.storeId, ctx.storeId), isNull(heldCarts.deviceId), isNull(heldCarts.deletedAt))),
    ),
    queryStep(
      ctx.db
        .update(shifts)
        .set({ deviceId: id, updatedAt: now })
        .where(and(eq(shifts.storeId, ctx.storeId), isNull(shifts.deviceId), isNull(shifts.closedAt), isNull(shifts.deletedAt))),
    ),
    auditStep(
      { ...ctx, deviceId: id },
      { userId: null, action: 'devices.created', entity: 'devices', entityId: id, details: { kind: 'main', name: input.name } },
    ),
  ];
  await runPlan(ctx.driver, steps);
  return storedRow(ctx, id);
}

async function updateMain(ctx: DomainContext, row: DeviceRow, input: z.output<typeof registrationInput>): Promise<DeviceRow> {
  const machineId = input.machineId !== '' ? input.machineId : row.machineId;
  const appVersion = input.appVersion !== '' ? input.appVersion : row.appVersion;
  if (machineId === row.machineId && appVersion === row.appVersion) return row;
  const now = ctx.clock.now();
  const steps: PlanStep[] = [
    queryStep(ctx.db.update(devices).set({ machineId, appVersion, updatedAt: now }).where(eq(devices.id, row.id)), 1),
  ];
  if (machineId !== row.machineId && row.machineId !== '') {
    steps.push(
      auditStep(ctx, {
        userId: null,
        action: 'devices.main_moved',
        entity: 'devices',
        entityId: row.id,
        details: { from: row.machineId, to: machineId },
      }),
    );
  }
  await runPlan(ctx.driver, steps);
  return storedRow(ctx, row.id);
}

async function updateCounter(ctx: DomainContext, input: z.output<typeof registrationInput>): Promise<DeviceRow> {
  const row = await readThisDevice(ctx);
  if (row === null || row.kind !== 'counter') {
    throw new DomainError(DomainErrorCode.DEVICE_REVOKED, 'This counter was removed by the owner');
  }
  if (input.appVersion === '' || input.appVersion === row.appVersion) return row;
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(devices).set({ appVersion: input.appVersion, updatedAt: ctx.clock.now() }).where(eq(devices.id, row.id)), 1),
  ]);
  return storedRow(ctx, row.id);
}

/**
 * Registers this PC: the store's main PC (created on first use) or a paired counter. A caller
 * that already read the store's live main PC (`mainDevice`, say beside other reads) hands it
 * in as `liveMain`, and it is not read again.
 */
export async function registerDevice(
  ctx: DomainContext,
  registration: DeviceRegistration,
  known?: { liveMain: DeviceRow | null },
): Promise<DeviceRow> {
  const input = validateInput(registrationInput, registration);
  if (input.kind === 'counter') return updateCounter(ctx, input);
  const main = known !== undefined ? known.liveMain : ((await readLiveMain(ctx)) ?? null);
  return main === null ? insertMain(ctx, input) : updateMain(ctx, main, input);
}

export const registerThisDevice = registerDevice;

const printerInput = z.object({
  printerName: z.string().trim().max(200, 'Printer name is too long').default(''),
  paperWidth: z.union([z.literal(80), z.literal(58)]).default(80),
  cashDrawer: z.boolean().default(false),
  autoPrint: z.boolean().default(true),
  billOnly: z.boolean().optional(),
});

export type DevicePrinterInput = z.input<typeof printerInput>;

export async function updateDevicePrinter(
  ctx: DomainContext,
  actor: PermissionHolder & { id: string },
  deviceId: string,
  raw: DevicePrinterInput,
): Promise<DeviceRow> {
  const input = validateInput(printerInput, raw);
  const mayManage = hasPermission(actor, 'manage_settings');
  if (!mayManage && deviceId !== ctx.deviceId) {
    throw new DomainError(DomainErrorCode.FORBIDDEN, 'You do not have permission to do this', { permission: 'manage_settings' });
  }
  const row = await readDevice(ctx, deviceId);
  if (row === null || row.deletedAt !== null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'This PC is not in the list');
  const saved: Record<string, unknown> = {
    printerName: input.printerName,
    paperWidth: input.paperWidth,
    cashDrawer: input.cashDrawer,
    autoPrint: input.autoPrint,
  };
  if (mayManage && input.billOnly !== undefined && input.billOnly !== row.billOnly) {
    const own = await readThisDevice(ctx);
    if (own === null || own.kind !== 'main') {
      throw fieldFailure('billOnly', 'Only the main PC can choose which PCs only make bills');
    }
    saved.billOnly = input.billOnly;
  }
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(devices).set({ ...saved, updatedAt: ctx.clock.now() }).where(eq(devices.id, row.id)), 1),
    auditStep(ctx, { userId: actor.id, action: 'devices.printer_updated', entity: 'devices', entityId: row.id, details: saved }),
  ]);
  return storedRow(ctx, row.id);
}

export const updateDeviceSettings = updateDevicePrinter;
