// One audit row in full: its title and sentence, when, who and on which PC, and what it
// recorded, with the ids it mentions replaced by names once they are read.
import { useEffect, useState } from 'react';

import { formatDateTime } from '../../kit/format';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel } from '../../kit/ui/Dialog';
import { auditDetailRows, type AuditDetailRow } from './audit_detail';
import type { AuditRow } from './audit_log';
import { auditNames, auditRefs, type AuditNames } from './audit_names';
import { auditSentence, hasText } from './audit_sentence';

function Line({ label, value }: AuditDetailRow) {
  return (
    <div className="grid grid-cols-[9rem_1fr] gap-3 py-1">
      <dt className="text-muted">{label}</dt>
      <dd className="break-words">{value}</dd>
    </div>
  );
}

export function AuditDetailDialog({ row, onClose }: { row: AuditRow | null; onClose(): void }) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const [names, setNames] = useState<AuditNames | null>(null);

  useEffect(() => {
    setNames(null);
    if (row === null || ctx === null) return;
    let gone = false;
    // Without names the dialog still shows the row; unresolved ids read as no longer there.
    auditNames(ctx, auditRefs(row)).then(
      (found) => !gone && setNames(found),
      () => !gone && setNames({}),
    );
    return () => {
      gone = true;
    };
  }, [row, ctx]);

  if (row === null) return <DialogPanel open={false} onOpenChange={() => onClose()} title="" />;
  const titleKey = `audit.action.${row.action}`;
  const title = hasText(titleKey) ? t(titleKey) : t('audit.dialog.activity');
  const sentence = auditSentence(row);
  const device = row.deviceId === null ? undefined : names?.devices?.get(row.deviceId);
  const recorded = names === null ? [] : auditDetailRows(row, names);

  return (
    <DialogPanel open onOpenChange={(open) => !open && onClose()} title={title} description={sentence !== title ? sentence : undefined}>
      <dl className="flex flex-col text-sm">
        <Line label={t('audit.dialog.when')} value={formatDateTime(row.createdAt)} />
        <Line label={t('audit.dialog.doneBy')} value={row.userName ?? t('reports.audit.system')} />
        {row.approvedByName !== null ? <Line label={t('audit.dialog.approvedBy')} value={row.approvedByName} /> : null}
        {device !== undefined ? <Line label={t('audit.dialog.onPc')} value={device} /> : null}
      </dl>
      {names === null ? (
        <p className="mt-3 text-muted">{t('common.loading')}</p>
      ) : recorded.length > 0 ? (
        <div className="mt-4">
          <h4 className="mb-1 font-semibold">{t('audit.dialog.recorded')}</h4>
          <dl className="flex flex-col text-sm">
            {recorded.map((line, i) => (
              <Line key={`${line.label}-${i}`} {...line} />
            ))}
          </dl>
        </div>
      ) : null}
    </DialogPanel>
  );
}
