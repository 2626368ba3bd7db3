// Reads of the audit log for a period: a page of rows with the actor's and the approver's
// names, their count under the same filters, and every row for an export. The search matches
// the typed text literally (LIKE wildcards in it are escaped), in the action or the details.
import { and, count, desc, eq, gte, lt, or, sql, type SQL } from 'drizzle-orm';
import { alias } from 'drizzle-orm/sqlite-core';

import { readForExport, type Period } from '../../backoffice';
import { escapeLike, likeContains, type DomainContext } from '../../data';
import { auditLog, users } from '../../data/schema';

export interface AuditRow {
  id: string;
  createdAt: number;
  action: string;
  userName: string | null;
  approvedByName: string | null;
  entity: string | null;
  entityId: string | null;
  deviceId: string | null;
  /** The details as stored: JSON text, possibly malformed. */
  details: string;
}

export interface AuditFilters {
  /** An area followed by ".", say "sales.". */
  actionPrefix?: string;
  /** Rows this user did or approved. */
  userId?: string;
  search?: string;
  limit?: number;
  offset?: number;
}

/** The filters as one condition; every value is bound. */
function auditWhere(ctx: DomainContext, period: Period, filters: AuditFilters): SQL | undefined {
  const conditions: SQL[] = [eq(auditLog.storeId, ctx.storeId), gte(auditLog.createdAt, period.from), lt(auditLog.createdAt, period.to)];
  if (filters.actionPrefix) conditions.push(sql`${auditLog.action} like ${`${escapeLike(filters.actionPrefix)}%`} escape '\\'`);
  if (filters.userId) {
    const person = or(eq(auditLog.userId, filters.userId), eq(auditLog.approvedBy, filters.userId));
    if (person) conditions.push(person);
  }
  const search = filters.search?.trim() ?? '';
  if (search !== '') {
    const either = or(likeContains(auditLog.action, search), likeContains(auditLog.details, search));
    if (either) conditions.push(either);
  }
  return and(...conditions);
}

const approver = alias(users, 'approver');

/** A page of the period's rows, newest first. */
export async function listAudit(ctx: DomainContext, period: Period, filters: AuditFilters = {}): Promise<AuditRow[]> {
  return ctx.db
    .select({
      id: auditLog.id,
      createdAt: auditLog.createdAt,
      action: auditLog.action,
      userName: users.name,
      approvedByName: approver.name,
      entity: auditLog.entity,
      entityId: auditLog.entityId,
      deviceId: auditLog.deviceId,
      details: auditLog.details,
    })
    .from(auditLog)
    .leftJoin(users, eq(users.id, auditLog.userId))
    .leftJoin(approver, eq(approver.id, auditLog.approvedBy))
    .where(auditWhere(ctx, period, filters))
    .orderBy(desc(auditLog.createdAt), desc(auditLog.id))
    .limit(filters.limit ?? 500)
    .offset(filters.offset ?? 0)
    .all();
}

/** How many rows the filters match (limit and offset aside). */
export async function countAudit(ctx: DomainContext, period: Period, filters: AuditFilters = {}): Promise<number> {
  const [row] = await ctx.db.select({ n: count() }).from(auditLog).where(auditWhere(ctx, period, filters)).all();
  return Number(row?.n ?? 0);
}

/** Every matching row, or VALIDATION with the count when there are more than an export holds. */
export function exportAudit(ctx: DomainContext, period: Period, filters: AuditFilters = {}): Promise<AuditRow[]> {
  return readForExport({
    count: () => countAudit(ctx, period, filters),
    read: (limit, offset) => listAudit(ctx, period, { ...filters, limit, offset }),
  });
}
