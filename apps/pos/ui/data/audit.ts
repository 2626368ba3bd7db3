// Audit rows. By convention every write plan carries one; events that change nothing else
// (a sign-out, a reprint) are a plan of their own. The row is rendered by the query builder,
// so the step starts with `insert into "audit_log"`, which is how the data-version tracking
// tells audit-only plans apart.
import type { DomainContext } from './context';
import { runPlan, queryStep, type PlanStep } from './plan';
import type { SqlFragment } from './query-builder';
import { auditLog } from './schema';

export interface AuditEntry {
  /** null for entries the system writes on its own. */
  userId: string | null;
  approvedBy?: string | null;
  action: string;
  entity?: string | null;
  entityId?: string | null;
  details?: Record<string, unknown>;
  /**
   * Details computed inside the plan (e.g. from a number an earlier step took). Its values are
   * bound as parameters where the fragment stands in the insert, never spliced into the text.
   */
  detailsSql?: SqlFragment;
}

export function auditStep(context: DomainContext, entry: AuditEntry): PlanStep {
  const insert = context.db.insert(auditLog).values({
    id: context.ids.newId(),
    storeId: context.storeId,
    userId: entry.userId,
    approvedBy: entry.approvedBy ?? null,
    action: entry.action,
    entity: entry.entity ?? null,
    entityId: entry.entityId ?? null,
    details: entry.detailsSql ?? JSON.stringify(entry.details ?? {}),
    deviceId: context.deviceId === '' ? null : context.deviceId,
    createdAt: context.clock.now(),
  });
  return queryStep(insert);
}

/** Writes one audit row as a plan of its own. */
export async function writeAudit(
  context: DomainContext,
  user: { id: string },
  action: string,
  details?: Record<string, unknown>,
): Promise<{ changes: number[] }> {
  return runPlan(context.driver, [auditStep(context, { userId: user.id, action, details })]);
}
