// The expiry screen: stock that has expired or soon will, grouped by how soon, with its value
// at cost and at MRP, and per batch a return to its supplier, a write-off, or blocking it from
// sale. Every action asks for an owner's approval first.
import { useState } from 'react';

import { ReportTable, SupplierReturnDialog } from '../../backoffice';
import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError } from '../../kit/forms/PageStates';
import { formatPaisa, formatRupees, productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { TextInput } from '../../kit/ui/TextInput';
import type { ExpiryReportRow } from '../../stock';
import { expiryColumns, onHandText } from './expiry_columns';
import { EXPIRY_GROUPS, inExpiryGroup, reportWindow, type ExpiryGroup } from './expiry_groups';
import { useCustomDays } from './use_custom_days';
import { useExpiryActions } from './use_expiry_actions';
import { useExpiryReport } from './use_expiry_report';

const CARD_GROUPS = ['expired', 'd30', 'd60', 'd90'] as const;

export function ExpiryScreen() {
  const t = useLookup();
  const [group, setGroup] = useState<ExpiryGroup>('expired');
  const custom = useCustomDays();
  const report = useExpiryReport(reportWindow(custom.storeDays, custom.days));
  const actions = useExpiryActions(report.reload);
  const all = report.rows ?? [];
  const of = (g: ExpiryGroup) => all.filter((row) => inExpiryGroup(row, g, custom.days));
  const shown = of(group);

  const rowActions = (row: ExpiryReportRow) => (
    <div className="flex items-center justify-end gap-1 whitespace-nowrap">
      {row.status !== 'active' ? <Badge variant="warn">{t(`expiry.${row.status}`)}</Badge> : null}
      {row.supplierId !== null ? (
        <Button variant="ghost" size="sm" onClick={() => void actions.returnToSupplier(row)}>
          {t('expiry.returnToSupplier')}
        </Button>
      ) : (
        <span className="text-xs text-muted">{t('expiry.noSupplier')}</span>
      )}
      <Button variant="ghost" size="sm" onClick={() => actions.setWritingOff(row)}>
        {t('expiry.writeOff')}
      </Button>
      <Button variant="ghost" size="sm" onClick={() => void actions.switchBlocked(row)}>
        {row.status === 'active' ? t('expiry.block') : t('expiry.unblock')}
      </Button>
    </div>
  );

  const writingOff = actions.writingOff;
  return (
    <div className="flex flex-col gap-5 p-6">
      <PageHeading title={t('expiry.title')} subtitle={t('expiry.subtitle')} />
      <FormError text={report.loadError} />
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {CARD_GROUPS.map((g) => {
          const rows = of(g);
          return (
            <button
              key={g}
              type="button"
              aria-pressed={group === g}
              onClick={() => setGroup(g)}
              className={cn('flex flex-col gap-1 rounded-lg border border-line p-3 text-left', group === g && 'border-ink')}
            >
              <span className="text-xs text-muted">{t(`expiry.groups.${g}`)}</span>
              <span className={cn('text-xl font-semibold', g === 'expired' && rows.length > 0 && 'text-danger')}>{rows.length}</span>
              <span className="text-xs text-muted">
                {t('expiry.atCost')} {formatRupees(rows.reduce((sum, row) => sum + row.costValue, 0))}
              </span>
            </button>
          );
        })}
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <SegmentedTabs<ExpiryGroup>
          items={EXPIRY_GROUPS.map((g) => ({ value: g, label: t(`expiry.groups.${g}`), count: of(g).length }))}
          value={group}
          onValueChange={setGroup}
        />
        {group === 'custom' ? (
          <label className="flex items-center gap-2 text-sm">
            <TextInput
              className="w-20"
              inputMode="numeric"
              aria-label={t('expiry.customDays')}
              value={custom.typed}
              onChange={(e) => custom.setTyped(e.target.value)}
              onBlur={() => void custom.commit()}
              onKeyDown={(e) => e.key === 'Enter' && void custom.commit()}
            />
            {t('expiry.customDays')}
          </label>
        ) : null}
      </div>
      <ReportTable
        title={t('expiry.title')}
        subtitle={group === 'custom' ? t('expiry.customSubtitle', { days: custom.days }) : t(`expiry.groups.${group}`)}
        columns={expiryColumns(t, rowActions)}
        rows={shown}
        rowKey={(row) => row.batchId}
        empty={report.rows === null ? t('common.loading') : t('expiry.empty')}
        loading={report.rows === null}
      />
      {writingOff !== null ? (
        <ConfirmDialog
          title={t('expiry.writeOffTitle')}
          description={t('expiry.writeOffText', {
            qty: onHandText(writingOff),
            name: productLabel(writingOff.productName, writingOff.strength),
            batch: writingOff.batchNo,
            cost: formatPaisa(writingOff.costValue),
          })}
          confirmLabel={t('expiry.writeOff')}
          variant="danger"
          onConfirm={() => actions.writeOff(writingOff)}
          onOpenChange={(open) => !open && actions.setWritingOff(null)}
        />
      ) : null}
      {actions.supplierReturn !== null ? (
        <SupplierReturnDialog
          {...actions.supplierReturn}
          onOpenChange={(open) => !open && actions.setSupplierReturn(null)}
          onSaved={report.reload}
        />
      ) : null}
    </div>
  );
}
