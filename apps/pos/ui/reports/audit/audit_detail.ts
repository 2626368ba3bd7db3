// What the audit detail dialog lists under "What was recorded": the entity by name, then every
// detail a person can read, labelled from the catalogue or in words made from the key, with
// ids replaced by names, money as rupees, times as dates and catalogue words for coded values.
import { formatDateTime, formatRupees } from '../../kit/format';
import { translate } from '../../i18n/i18n';
import type { AuditRow } from './audit_log';
import { AUDIT_HIDDEN_KEYS, AUDIT_MONEY_KEYS, isLookupKind, referenceKind } from './audit_keys';
import type { AuditNames } from './audit_names';
import { hasText, parseDetails } from './audit_sentence';

export interface AuditDetailRow {
  label: string;
  value: string;
}

/** "discountBps" → "Discount bps", "productId" → "Product". */
export function humanize(key: string): string {
  const words = key
    .replace(/Id$/, '')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/_+/g, ' ')
    .trim()
    .toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

const grouped = new Intl.NumberFormat('en-PK', { maximumFractionDigits: 20 });

const isEmpty = (value: unknown) => value === null || value === undefined || value === '';

/** One details value in words; `key` decides money and times. */
export function formatAuditValue(key: string, value: unknown): string {
  if (typeof value === 'boolean') return translate(value ? 'audit.value.yes' : 'audit.value.no');
  if (typeof value === 'number') {
    if (AUDIT_MONEY_KEYS.has(key)) return formatRupees(value);
    if (key.endsWith('At') && value > 1e12) return formatDateTime(value);
    return grouped.format(value);
  }
  if (typeof value === 'string') return hasText(`audit.value.${value}`) ? translate(`audit.value.${value}`) : value;
  if (Array.isArray(value)) return value.map((item) => formatAuditValue(key, item)).join(', ');
  if (typeof value === 'object' && value !== null) {
    return Object.entries(value)
      .filter(([k, v]) => !isEmpty(v) && !AUDIT_HIDDEN_KEYS.has(k) && !k.endsWith('Id'))
      .map(([k, v]) => `${humanize(k)}: ${formatAuditValue(k, v)}`)
      .join(' · ');
  }
  return String(value);
}

function entityLabel(kind: string): string {
  const key = `audit.entity.${kind}`;
  return hasText(key) ? translate(key) : humanize(kind);
}

export function auditDetailRows(
  row: Pick<AuditRow, 'action' | 'entity' | 'entityId' | 'details'>,
  names: AuditNames,
): AuditDetailRow[] {
  const notFound = translate('reports.audit.notFound');
  const rows: AuditDetailRow[] = [];
  if (isLookupKind(row.entity) && row.entityId) {
    rows.push({ label: entityLabel(row.entity), value: names[row.entity]?.get(row.entityId) ?? notFound });
  }
  for (const [key, value] of Object.entries(parseDetails(row.details))) {
    if (isEmpty(value) || AUDIT_HIDDEN_KEYS.has(key)) continue;
    const kind = referenceKind(key, row.action);
    // The entity is already the first row.
    if (kind !== null && kind === row.entity && value === row.entityId) continue;
    const label = hasText(`audit.key.${key}`) ? translate(`audit.key.${key}`) : kind !== null ? entityLabel(kind) : humanize(key);
    const shown = kind !== null && typeof value === 'string' ? (names[kind]?.get(value) ?? notFound) : formatAuditValue(key, value);
    rows.push({ label, value: shown });
  }
  return rows;
}
