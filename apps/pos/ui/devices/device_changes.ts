// The owner's changes to the store's PCs from the counters screen: a new name, removing a
// counter (its credentials stay; the hub refuses it from then on) and the one cashier a counter
// admits. Each is one plan with its audit row, guarded on the row it changes.
import { and, eq, isNull, ne } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  type DomainContext,
  type PermissionHolder,
} from '../data';
import { devices, users } from '../data/schema';
import { deviceNameSchema, readDevice, storedRow, type DeviceRow } from './devices';

type Actor = PermissionHolder & { id: string };

const NOT_IN_LIST = 'This PC is not in the list';
const NAME_TAKEN = 'Another PC already has this name';

async function liveDevice(ctx: DomainContext, id: string): Promise<DeviceRow> {
  const row = await readDevice(ctx, id);
  if (row === null || row.deletedAt !== null) throw new DomainError(DomainErrorCode.NOT_FOUND, NOT_IN_LIST);
  return row;
}

const liveRow = (id: string) => and(eq(devices.id, id), isNull(devices.deletedAt));

/** The name's own rule; its message is both the error's and the field's. */
function validName(raw: unknown): string {
  const parsed = deviceNameSchema.safeParse(raw);
  if (parsed.success) return parsed.data;
  const message = parsed.error.issues[0]?.message ?? 'Enter a name for this PC';
  throw new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors: { name: [message] } });
}

export async function renameDevice(ctx: DomainContext, user: Actor, id: string, rawName: string): Promise<DeviceRow> {
  assertPermission(user, 'manage_settings');
  const name = validName(rawName);
  const row = await liveDevice(ctx, id);
  // Exact comparison: a name that differs only in letter case is another name.
  const taken = await ctx.db
    .select({ id: devices.id })
    .from(devices)
    .where(and(eq(devices.storeId, ctx.storeId), eq(devices.name, name), ne(devices.id, id), isNull(devices.deletedAt)))
    .get();
  if (taken !== undefined) throw new DomainError(DomainErrorCode.CONFLICT, NAME_TAKEN, { fieldErrors: { name: [NAME_TAKEN] } });
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(devices).set({ name, updatedAt: ctx.clock.now() }).where(liveRow(id)), 1),
    auditStep(ctx, { userId: user.id, action: 'devices.renamed', entity: 'devices', entityId: id, details: { from: row.name, to: name } }),
  ]);
  return storedRow(ctx, id);
}

export async function removeDevice(ctx: DomainContext, user: Actor, id: string): Promise<void> {
  assertPermission(user, 'manage_settings');
  const row = await liveDevice(ctx, id);
  if (row.kind === 'main') throw new DomainError(DomainErrorCode.VALIDATION, 'The main PC cannot be removed');
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(devices).set({ deletedAt: now, updatedAt: now }).where(liveRow(id)), 1),
    auditStep(ctx, { userId: user.id, action: 'devices.revoked', entity: 'devices', entityId: id, details: { name: row.name } }),
  ]);
}

/** Sets the one cashier who may sign in on a counter; null lets any cashier in. */
export async function assignCounterCashier(ctx: DomainContext, user: Actor, id: string, userId: string | null): Promise<DeviceRow> {
  assertPermission(user, 'manage_settings');
  const row = await liveDevice(ctx, id);
  if (row.kind !== 'counter') throw new DomainError(DomainErrorCode.VALIDATION, 'Only a counter can be set up for one cashier');
  let cashier: string | null = null;
  if (userId !== null) {
    const found = await ctx.db
      .select({ name: users.name })
      .from(users)
      .where(
        and(
          eq(users.id, userId),
          eq(users.storeId, ctx.storeId),
          eq(users.role, 'cashier'),
          eq(users.isActive, true),
          isNull(users.deletedAt),
        ),
      )
      .get();
    if (found === undefined) throw new DomainError(DomainErrorCode.VALIDATION, 'Choose an active cashier');
    cashier = found.name;
  }
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(devices).set({ assignedUserId: userId, updatedAt: ctx.clock.now() }).where(liveRow(id)), 1),
    auditStep(ctx, {
      userId: user.id,
      action: 'devices.cashier_assigned',
      entity: 'devices',
      entityId: id,
      details: { name: row.name, cashier },
    }),
  ]);
  return storedRow(ctx, id);
}
