// Closing a shift with the cash counted in the drawer: the expected, counted and difference
// figures are written once (the update is guarded on the shift still being open). A cashier
// closes only an own shift, on the PC it was opened on; an owner closes any, from anywhere,
// and the audit row then says so.
import { z } from 'zod';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  runPlan,
  sqlStep,
  validateInput,
  type DomainContext,
} from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { wholeRupeeAmount } from '../whole_rupee_amount';
import { assertShiftOnThisDevice, isShiftOnThisDevice } from './shift_device';
import { summarizeShift, type ShiftSummary } from './shift_summary';

const closeShiftInput = z.object({
  countedCash: wholeRupeeAmount('Enter the counted cash in rupees'),
  notes: z.string().trim().max(200, 'Notes are too long').default(''),
});

export type CloseShiftInput = z.input<typeof closeShiftInput>;

const CLOSE_SQL =
  'UPDATE shifts SET closed_at = ?, expected_cash = ?, counted_cash = ?, difference = ?, notes = ?, updated_at = ? WHERE id = ? AND closed_at IS NULL';

/** Closes the shift; answers its summary as closed. */
export async function closeShift(
  ctx: DomainContext,
  user: SessionUser,
  shiftId: string,
  raw: CloseShiftInput,
): Promise<ShiftSummary> {
  assertPermission(user, 'manage_own_shift');
  const input = validateInput(closeShiftInput, raw);
  const { shift, expectedCash } = await summarizeShift(ctx, shiftId);
  const isOwner = user.role === 'owner';
  if (shift.userId !== user.id && !isOwner) {
    throw new DomainError(DomainErrorCode.FORBIDDEN, 'You can only close your own shift');
  }
  if (shift.closedAt !== null) throw new DomainError(DomainErrorCode.VALIDATION, 'This shift is already closed');
  if (!isOwner) await assertShiftOnThisDevice(ctx, shift);

  const difference = input.countedCash - expectedCash;
  const byOwner = shift.userId !== user.id || !isShiftOnThisDevice(ctx, shift);
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    sqlStep(CLOSE_SQL, [now, expectedCash, input.countedCash, difference, input.notes, now, shift.id], 1),
    auditStep(ctx, {
      userId: user.id,
      action: 'shift.closed',
      entity: 'shifts',
      entityId: shift.id,
      details: {
        expectedCash,
        countedCash: input.countedCash,
        difference,
        ...(byOwner ? { byOwner: true, shiftUserId: shift.userId, shiftDeviceId: shift.deviceId } : {}),
      },
    }),
  ]);
  return summarizeShift(ctx, shift.id);
}
