// "Sales by": the period's sales by day, cashier, payment account, category, salt, or counter
// when the store has more than one PC.
import { useState } from 'react';

import { periodLabel, ReportTable, type Period, type ReportColumn } from '../../backoffice';
import { hasSeveralDevices } from '../../devices';
import type { DomainContext } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import type { Lookup } from '../../kit/translate/use_lookup';
import { useLookup } from '../../kit/translate/use_lookup';
import { SegmentedTabs, type SegmentedTab } from '../../kit/ui/SegmentedTabs';
import { collectionsByAccount } from './collections_by_account';
import { accountColumns, dayColumns, groupColumns, partyColumns } from './sales_columns';
import { salesByCategory, salesBySalt, type NoGroupLabels } from './sales_rollups';
import { salesByCashier, salesByCounter, salesByDay } from './sales_by';
import { useNoGroupLabels } from './use_no_group_labels';
import { useSalesReport } from './use_sales_report';

export const SALES_BY = ['day', 'cashier', 'account', 'category', 'salt', 'counter'] as const;
export type SalesBy = (typeof SALES_BY)[number];

interface Table {
  columns: ReportColumn<never>[];
  rows: unknown[];
  key(row: unknown): string;
}

/** Reads the chosen split and pairs its rows with their columns. */
async function readTable(ctx: DomainContext, by: SalesBy, period: Period, t: Lookup, labels: NoGroupLabels): Promise<Table> {
  const table = <Row,>(columns: ReportColumn<Row>[], rows: Row[], key: (row: Row) => string): Table => ({
    columns: columns as ReportColumn<never>[],
    rows,
    key: (row) => key(row as Row),
  });
  const head = (key: string) => t(`reports.salesBy.columns.${key}`);
  switch (by) {
    case 'day':
      return table(dayColumns(t), await salesByDay(ctx, period), (r) => r.day);
    case 'cashier':
      return table(partyColumns(t, 'cashier'), await salesByCashier(ctx, period), (r) => r.userId);
    case 'account':
      return table(accountColumns(t), await collectionsByAccount(ctx, period, t('reports.salesBy.onCredit')), (r) => r.accountId ?? '');
    case 'category':
      return table(groupColumns(t, head('category')), await salesByCategory(ctx, period, labels), (r) => r.key);
    case 'salt':
      return table(groupColumns(t, head('salt')), await salesBySalt(ctx, period, labels), (r) => r.key);
    case 'counter':
      return table(partyColumns(t, 'counter'), await salesByCounter(ctx, period, t('reports.periods.beforeCounters')), (r) => r.deviceId ?? '');
  }
}

export function SalesByReport({ period }: { period: Period }) {
  const t = useLookup();
  const labels = useNoGroupLabels();
  const [by, setBy] = useState<SalesBy>('day');
  const several = useSalesReport(hasSeveralDevices, []);
  const report = useSalesReport((ctx) => readTable(ctx, by, period, t, labels), [by, period.from, period.to, labels]);
  const choices = SALES_BY.filter((choice) => choice !== 'counter' || several.data === true).map((choice): SegmentedTab<SalesBy> => ({ value: choice, label: t(`reports.salesBy.${choice}`) }));
  const title = t('reports.salesBy.by', { what: t(`reports.salesBy.${by}`) });
  // Each answer carries its own columns, so rows are never shown under another split's headers.
  const shown = report.data;
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-lg font-semibold">{t('reports.salesBy.title')}</h2>
      <SegmentedTabs<SalesBy> items={choices} value={by} onValueChange={setBy} label={t('reports.salesBy.title')} />
      {by === 'salt' ? <p className="text-sm text-muted">{t('reports.salesBy.saltNote')}</p> : null}
      {report.error !== null ? <FormError text={report.error} /> : null}
      <ReportTable
        title={title}
        subtitle={periodLabel(period)}
        columns={shown?.columns ?? []}
        rows={(shown?.rows ?? []) as never[]}
        rowKey={(row) => shown?.key(row) ?? ''}
        loading={report.loading}
      />
    </section>
  );
}
