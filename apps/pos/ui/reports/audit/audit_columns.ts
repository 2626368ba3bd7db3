// The audit log's columns, shared by the screen table and its workbook: the counter only where
// the store has several PCs; "Details" holds the screen's "View" button and is exported empty.
import type { ReactNode } from 'react';

import type { ReportColumn } from '../../backoffice';
import type { AuditRow } from './audit_log';
import { auditActionTitle, auditSentence } from './audit_sentence';

type Lookup = (key: string, args?: Record<string, unknown>) => string;

export function auditColumns(
  t: Lookup,
  counterName: ((deviceId: string | null) => string) | null,
  viewButton?: (row: AuditRow) => ReactNode,
): ReportColumn<AuditRow>[] {
  return [
    { header: t('reports.audit.when'), value: (r) => r.createdAt, format: 'datetime', width: 18 },
    { header: t('reports.audit.user'), value: (r) => r.userName ?? t('reports.audit.system'), width: 18 },
    ...(counterName === null ? [] : [{ header: t('reports.audit.counter'), value: (r: AuditRow) => counterName(r.deviceId), width: 16 }]),
    { header: t('reports.audit.action'), value: (r) => auditActionTitle(r.action), width: 28 },
    { header: t('reports.audit.what'), value: (r) => auditSentence(r), width: 60 },
    { header: t('reports.audit.details'), value: () => '', render: viewButton },
  ];
}
