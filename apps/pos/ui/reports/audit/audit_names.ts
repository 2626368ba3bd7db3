// Names for the ids an audit row mentions: its entity, its device and every reference in its
// details, read with one statement per kind of record. Ids are bound, never written into SQL.
import type { DomainContext } from '../../data';
import { queryRows } from '../../backoffice';
import type { AuditRow } from './audit_log';
import { isLookupKind, LOOKUP_SQL, referenceKind, type LookupKind } from './audit_keys';
import { parseDetails } from './audit_sentence';

/** At most this many distinct ids of one kind are looked up. */
export const NAMES_PER_KIND = 200;

export interface AuditRef {
  kind: LookupKind;
  id: string;
}

/** Labels by kind, then by id; ids that no longer resolve are absent. */
export type AuditNames = Partial<Record<LookupKind, Map<string, string>>>;

/** The references of a row that have names: its entity, its device, its details' reference keys. */
export function auditRefs(row: Pick<AuditRow, 'action' | 'entity' | 'entityId' | 'deviceId' | 'details'>): AuditRef[] {
  const refs: AuditRef[] = [];
  if (isLookupKind(row.entity) && row.entityId) refs.push({ kind: row.entity, id: row.entityId });
  if (row.deviceId) refs.push({ kind: 'devices', id: row.deviceId });
  for (const [key, value] of Object.entries(parseDetails(row.details))) {
    const kind = referenceKind(key, row.action);
    if (kind !== null && typeof value === 'string' && value !== '') refs.push({ kind, id: value });
  }
  return refs;
}

export async function auditNames(ctx: DomainContext, refs: readonly AuditRef[]): Promise<AuditNames> {
  const idsByKind = new Map<LookupKind, Set<string>>();
  for (const { kind, id } of refs) {
    const ids = idsByKind.get(kind) ?? new Set<string>();
    if (ids.size < NAMES_PER_KIND) ids.add(id);
    idsByKind.set(kind, ids);
  }
  const names: AuditNames = {};
  await Promise.all(
    [...idsByKind].map(async ([kind, idSet]) => {
      const ids = [...idSet];
      const rows = await queryRows(ctx, `${LOOKUP_SQL[kind]} (${ids.map(() => '?').join(', ')})`, [ctx.storeId, ...ids], ['id', 'label']);
      const labels = new Map<string, string>();
      for (const { id, label } of rows) {
        const text = label === null || label === undefined ? '' : String(label).trim();
        if (text !== '') labels.set(String(id), text);
      }
      names[kind] = labels;
    }),
  );
  return names;
}
