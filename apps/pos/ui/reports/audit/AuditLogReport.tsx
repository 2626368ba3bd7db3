// The audit log screen: filters by area, person and search text (applied a moment after the
// last keystroke), one page of 50 rows with their sentences, and a row's detail dialog. Any
// filter change returns to the first page; the export takes every matching row.
import { useEffect, useMemo, useState } from 'react';

import { listUsers, type UserListEntry } from '../../auth';
import { periodLabel, ReportTable, useDeviceNames, useReportData, type Period } from '../../backoffice';
import { readsUntil } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { Pager } from '../../kit/ui/Pager';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { transfersInUse } from '../../transfers';
import { auditColumns } from './audit_columns';
import { auditAreas } from './audit_keys';
import { countAudit, exportAudit, listAudit, type AuditFilters, type AuditRow } from './audit_log';
import { AuditDetailDialog } from './AuditDetailDialog';

export const AUDIT_PAGE_SIZE = 50;
const SEARCH_DELAY_MS = 250;

export function AuditLogReport({ period }: { period: Period }) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const devices = useDeviceNames();
  const [area, setArea] = useState('');
  const [userId, setUserId] = useState('');
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [people, setPeople] = useState<UserListEntry[]>([]);
  const [withTransfers, setWithTransfers] = useState(false);
  const [open, setOpen] = useState<AuditRow | null>(null);

  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    // The filters work without either list: a failed read leaves it as it is.
    listUsers(ctx, { includeInactive: true }).then((users) => !gone && setPeople(users), () => undefined);
    transfersInUse(ctx).then((used) => !gone && setWithTransfers(used), () => undefined);
    return () => {
      gone = true;
    };
  }, [ctx]);

  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  useEffect(() => setPage(1), [area, userId, search, period.from, period.to]);

  const filters: AuditFilters = useMemo(
    () => ({ actionPrefix: area === '' ? undefined : `${area}.`, userId: userId === '' ? undefined : userId, search: search === '' ? undefined : search }),
    [area, userId, search],
  );
  const report = useReportData(
    async (signal) => {
      if (ctx === null) return { rows: [] as AuditRow[], total: 0 };
      const reads = readsUntil(ctx, signal);
      const [rows, total] = await Promise.all([
        listAudit(reads, period, { ...filters, limit: AUDIT_PAGE_SIZE, offset: (page - 1) * AUDIT_PAGE_SIZE }),
        countAudit(reads, period, filters),
      ]);
      return { rows, total };
    },
    [ctx, period.from, period.to, filters, page],
  );

  const columns = auditColumns(t, devices.multi ? devices.nameOf : null, (row) => (
    <Button
      variant="ghost"
      size="sm"
      onClick={(e) => {
        // The row's own click would open the same dialog a second time.
        e.stopPropagation();
        setOpen(row);
      }}
    >
      {t('reports.audit.view')}
    </Button>
  ));

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-end gap-4">
        <Field id="audit-area" label={t('reports.audit.area')}>
          <SelectBox id="audit-area" value={area} onChange={(e) => setArea(e.target.value)}>
            <option value="">{t('reports.audit.allAreas')}</option>
            {auditAreas(withTransfers).map((a) => (
              <option key={a} value={a}>
                {t(`reports.audit.areas.${a}`)}
              </option>
            ))}
          </SelectBox>
        </Field>
        <Field id="audit-person" label={t('reports.audit.person')}>
          <SelectBox id="audit-person" value={userId} onChange={(e) => setUserId(e.target.value)}>
            <option value="">{t('reports.audit.allPeople')}</option>
            {people.map((u) => (
              <option key={u.id} value={u.id}>
                {u.name}
              </option>
            ))}
          </SelectBox>
        </Field>
        <Field id="audit-search" label={t('reports.audit.search')}>
          <TextInput id="audit-search" type="search" value={typed} placeholder={t('reports.audit.searchPlaceholder')} onChange={(e) => setTyped(e.target.value)} />
        </Field>
      </div>
      {report.error !== null ? <p role="alert" className="text-danger">{report.error}</p> : null}
      <ReportTable
        title={t('reports.audit.title')}
        subtitle={periodLabel(period)}
        columns={columns}
        rows={report.data?.rows ?? []}
        rowKey={(r) => r.id}
        onRowClick={setOpen}
        loading={report.loading}
        exportRows={() => (ctx === null ? Promise.resolve([]) : exportAudit(ctx, period, filters))}
        below={<Pager page={page} pageSize={AUDIT_PAGE_SIZE} total={report.data?.total ?? 0} onPage={setPage} />}
      />
      <AuditDetailDialog row={open} onClose={() => setOpen(null)} />
    </div>
  );
}
