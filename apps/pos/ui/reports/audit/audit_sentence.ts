// An audit row in words: the sentence of its action filled from the row's names and details,
// falling back to the action's short title, then to the action itself. Shared by the audit log
// table, its export and its detail dialog.
import { formatRupees } from '../../kit/format';
import { messages, translate } from '../../i18n/i18n';
import type { AuditRow } from './audit_log';
import { AUDIT_MONEY_KEYS } from './audit_keys';

/** The row's details as an object; malformed or non-object details count as none. */
export function parseDetails(details: string | null | undefined): Record<string, unknown> {
  if (!details) return {};
  try {
    const parsed: unknown = JSON.parse(details);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** True when the catalogue holds a text under the key. */
export function hasText(key: string): boolean {
  return messages.exists(key);
}

/** `audit.action.<action>`, else the action as stored. */
export function auditActionTitle(action: string): string {
  const key = `audit.action.${action}`;
  return hasText(key) ? translate(key) : action;
}

/** The values a sentence may use: who did it, who approved, and the details. */
function sentenceValues(row: Pick<AuditRow, 'userName' | 'approvedByName' | 'details'>): Record<string, string> {
  const values: Record<string, string> = { name: row.userName ?? translate('reports.audit.system'), approvedBy: row.approvedByName ?? '' };
  for (const [key, value] of Object.entries(parseDetails(row.details))) {
    if (value === null || value === undefined || value === '') continue;
    // "name" and "approvedBy" already mean the actor and the approver.
    const as = key === 'name' ? 'itemName' : key === 'approvedBy' ? 'approvedById' : key;
    if (typeof value === 'number' && AUDIT_MONEY_KEYS.has(key)) values[as] = formatRupees(value);
    else if (typeof value === 'object') values[as] = JSON.stringify(value);
    else values[as] = String(value);
  }
  return values;
}

const PLACEHOLDER = /\{\{\s*([\w.]+)\s*\}\}/g;

export function auditSentence(row: Pick<AuditRow, 'action' | 'userName' | 'approvedByName' | 'details'>): string {
  const key = `audit.sentence.${row.action}`;
  if (hasText(key)) {
    const template = translate(key, { defaultValue: '' });
    const values = sentenceValues(row);
    const wanted = [...template.matchAll(PLACEHOLDER)].map((m) => m[1]);
    // A sentence with a gap reads worse than the short title.
    if (wanted.every((name) => (values[name] ?? '') !== '')) return translate(key, values);
  }
  return auditActionTitle(row.action);
}
