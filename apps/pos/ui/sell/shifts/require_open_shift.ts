// The shift check of every cash-moving document (a sale, a cash refund, a cash customer
// payment): the user's open shift on this PC when the store uses shifts. Documents that do not
// need one still record the open shift when there is one.
import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { assertShiftOnThisDevice } from './shift_device';
import { usesShifts } from '../../kit/store/store_settings';
import { findOpenShift, type Shift } from './shift_reads';

/**
 * Null when the store does not use shifts (nothing checked). Otherwise the user's open shift;
 * when `required`, none is NO_OPEN_SHIFT with `message` and one on another PC is
 * SHIFT_ON_OTHER_DEVICE. Not required, the shift (or null) is answered without the PC check.
 */
export async function requireOpenShift(
  ctx: DomainContext,
  userId: string,
  required: boolean,
  message: string,
): Promise<Shift | null> {
  if (!(await usesShifts(ctx))) return null;
  const shift = await findOpenShift(ctx, userId);
  if (required) {
    if (shift === null) throw new DomainError(DomainErrorCode.NO_OPEN_SHIFT, message);
    await assertShiftOnThisDevice(ctx, shift);
  }
  return shift;
}
