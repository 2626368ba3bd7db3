// Opening a cashier's shift with the cash counted in the drawer. One open shift per user: a
// second PC that passes the check at the same moment is refused by the database's unique
// index, and nothing of its plan stays.
import { eq } from 'drizzle-orm';
import { z } from 'zod';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { shifts } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { wholeRupeeAmount } from '../whole_rupee_amount';
import { assertShiftOnThisDevice } from './shift_device';
import { findOpenShift, type Shift } from './shift_reads';

const openShiftInput = z.object({ openingCash: wholeRupeeAmount('Enter the opening cash in rupees') });

export type OpenShiftInput = z.input<typeof openShiftInput>;

/** Opens the user's shift on this PC; answers the open shift. */
export async function openShift(ctx: DomainContext, user: SessionUser, raw: OpenShiftInput): Promise<Shift> {
  assertPermission(user, 'manage_own_shift');
  const input = validateInput(openShiftInput, raw);
  const open = await findOpenShift(ctx, user.id);
  if (open !== null) {
    await assertShiftOnThisDevice(ctx, open);
    throw new DomainError(DomainErrorCode.CONFLICT, 'You already have an open shift');
  }
  const id = ctx.ids.newId();
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(shifts).values({
        id,
        storeId: ctx.storeId,
        userId: user.id,
        openedAt: now,
        openingCash: input.openingCash,
        deviceId: ctx.deviceId === '' ? null : ctx.deviceId,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    auditStep(ctx, {
      userId: user.id,
      action: 'shift.opened',
      entity: 'shifts',
      entityId: id,
      details: { openingCash: input.openingCash },
    }),
  ]);
  const saved = await ctx.db.select().from(shifts).where(eq(shifts.id, id)).get();
  if (saved === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Shift not found');
  return saved;
}
