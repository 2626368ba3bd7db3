// The rule that ties an open shift to the PC it was opened on: its cash drawer is there, so
// only that PC sells, refunds or closes on it (an owner may close it from anywhere).
import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { readDevice } from '../../devices';
import type { Shift } from './shift_reads';

/** A shift opened without a PC, a context without one, or the same PC. */
export function isShiftOnThisDevice(ctx: DomainContext, shift: Pick<Shift, 'deviceId'>): boolean {
  return shift.deviceId === null || ctx.deviceId === '' || shift.deviceId === ctx.deviceId;
}

/** The name of the PC the shift was opened on, or null when it is not known. */
export async function shiftDeviceName(ctx: DomainContext, shift: Pick<Shift, 'deviceId'>): Promise<string | null> {
  if (shift.deviceId === null) return null;
  return (await readDevice(ctx, shift.deviceId))?.name ?? null;
}

/** Throws SHIFT_ON_OTHER_DEVICE, naming that PC, unless the shift belongs to this one. */
export async function assertShiftOnThisDevice(ctx: DomainContext, shift: Pick<Shift, 'deviceId'>): Promise<void> {
  if (isShiftOnThisDevice(ctx, shift)) return;
  const deviceName = (await shiftDeviceName(ctx, shift)) ?? 'another PC';
  throw new DomainError(
    DomainErrorCode.SHIFT_ON_OTHER_DEVICE,
    `This shift is open on ${deviceName}. Close it there, or ask the owner to close it.`,
    { deviceId: shift.deviceId, deviceName },
  );
}
