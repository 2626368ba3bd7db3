// The shift check of every cash-moving document (a sale, a cash refund, a cash customer
// payment): the user's open shift on this PC when the store uses shifts. Documents that do not
// need one still record the open shift when there is one.
import { and, eq, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { shifts, store } from '../../data/schema';
import { assertShiftOnThisDevice } from './shift_device';
import { findOpenShift, type Shift } from './shift_reads';

/**
 * Whether the store uses shifts and, when it does, the user's open shift: the answers of
 * `usesShifts` and then `findOpenShift`, in one read of the store row with the shift joined. A
 * store without its row counts as using shifts, and only then is the shift read on its own.
 */
export async function readShiftInUse(ctx: DomainContext, userId: string): Promise<{ used: boolean; shift: Shift | null }> {
  const row = await ctx.db
    .select({ useShifts: store.useShifts, shift: shifts })
    .from(store)
    .leftJoin(
      shifts,
      and(eq(shifts.storeId, ctx.storeId), eq(shifts.userId, userId), isNull(shifts.closedAt), isNull(shifts.deletedAt)),
    )
    .where(eq(store.storeId, ctx.storeId))
    .get();
  if (row === undefined) return { used: true, shift: await findOpenShift(ctx, userId) };
  if (row.useShifts === false) return { used: false, shift: null };
  return { used: true, shift: row.shift };
}

/**
 * Null when the store does not use shifts (nothing checked). Otherwise the user's open shift;
 * when `required`, none is NO_OPEN_SHIFT with `message` and one on another PC is
 * SHIFT_ON_OTHER_DEVICE. Not required, the shift (or null) is answered without the PC check.
 * `inUse` answers `readShiftInUse` for the user (a caller may have sent that read ahead).
 */
export async function requireOpenShift(
  ctx: DomainContext,
  userId: string,
  required: boolean,
  message: string,
  inUse: () => Promise<{ used: boolean; shift: Shift | null }> = () => readShiftInUse(ctx, userId),
): Promise<Shift | null> {
  const { used, shift } = await inUse();
  if (!used) return null;
  if (required) {
    if (shift === null) throw new DomainError(DomainErrorCode.NO_OPEN_SHIFT, message);
    await assertShiftOnThisDevice(ctx, shift);
  }
  return shift;
}
