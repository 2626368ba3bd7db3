// A counter the owner set up for one cashier serves only that cashier.
import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { readThisDevice } from '../devices';
import type { SessionUser } from '../kit/store/session_user';

export async function assertCounterUser(ctx: DomainContext, user: Pick<SessionUser, 'id' | 'role'>): Promise<void> {
  if (ctx.deviceId === '' || user.role === 'owner') return;
  const device = await readThisDevice(ctx);
  const assigned = device?.assignedUserId ?? null;
  if (assigned !== null && assigned !== user.id) {
    throw new DomainError(DomainErrorCode.FORBIDDEN, 'This counter is set up for another cashier. Ask the owner to change it.');
  }
}
