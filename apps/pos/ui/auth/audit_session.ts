// An audit row for the signed-in user (a lock, a sign-out) that must never stand in the way of
// what the user is doing: without a context or a session nothing is written, and a failure to
// write is dropped.
import { writeAudit } from '../data';
import { appStore } from '../kit/store/app_store';

export async function auditAsSessionUser(action: string, details?: Record<string, unknown>): Promise<void> {
  const { ctx, session } = appStore.getState();
  if (ctx === null || session === null) return;
  try {
    await writeAudit(ctx, session, action, details);
  } catch {
    // The lock or sign-out goes ahead; the row is lost.
  }
}
