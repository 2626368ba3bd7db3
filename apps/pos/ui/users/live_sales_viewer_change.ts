// Allowing or forbidding one cashier the live-sales screen. The list lives in app_meta as a
// JSON array of user ids; owners are never in it, since they always may.
import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  type DomainContext,
} from '../data';
import { appMeta } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { listLiveSalesViewers } from './live_sales_viewers';
import { requireLiveUser } from '../auth';

export async function setLiveSalesViewer(ctx: DomainContext, actor: SessionUser, userId: string, allowed: boolean): Promise<void> {
  assertPermission(actor, 'manage_users');
  const row = await requireLiveUser(ctx, userId);
  if (row.role === 'owner') {
    throw new DomainError(DomainErrorCode.VALIDATION, 'The owner can always open the live sales screen');
  }
  const viewers = await listLiveSalesViewers(ctx);
  if (viewers.includes(userId) === allowed) return;
  const value = JSON.stringify(allowed ? [...viewers, userId] : viewers.filter((id) => id !== userId));
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .insert(appMeta)
        .values({ key: 'live_sales_viewers', value })
        .onConflictDoUpdate({ target: appMeta.key, set: { value } }),
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'users.live_sales_changed',
      entity: 'users',
      entityId: userId,
      details: { canViewLiveSales: allowed },
    }),
  ]);
}
