// The reorder list's columns: quantities in the buying unit with one decimal, the whole units to
// order, and a screen-only column for the row's order button.
import type { ReactNode } from 'react';

import type { ReportColumn } from '../../backoffice';
import { productLabel } from '../../kit/format';
import type { Lookup } from '../../kit/translate/use_lookup';
import { inBuyUnits, suggestedOrder, type ReorderRow } from './reorder_row';
import { markedCount } from './stock_columns';

export function reorderColumns(t: Lookup, orderCell: (row: ReorderRow) => ReactNode): ReportColumn<ReorderRow>[] {
  return [
    { header: t('reports.reorder.medicine'), value: (r) => productLabel(r.name, r.strength), width: 30 },
    { header: t('reports.reorder.company'), value: (r) => r.manufacturer, width: 20 },
    { header: t('reports.reorder.onHand'), value: (r) => inBuyUnits(r.qtyOnHand, r), format: 'number' },
    { header: t('reports.reorder.reorderLevel'), value: (r) => inBuyUnits(r.reorderLevel, r), format: 'number' },
    { header: t('reports.reorder.sold30'), value: (r) => inBuyUnits(r.sold30, r), format: 'number' },
    {
      header: t('reports.reorder.asked'),
      value: (r) => inBuyUnits(r.missed30, r),
      format: 'number',
      render: (r) => markedCount(r.missed30, 'text-warn-ink', String(inBuyUnits(r.missed30, r))),
    },
    {
      header: t('reports.reorder.suggested'),
      value: (r) => suggestedOrder(r),
      format: 'number',
      render: (r) => <span className="font-semibold">{suggestedOrder(r)}</span>,
    },
    { header: t('reports.reorder.unit'), value: (r) => r.buyUnit?.name ?? r.baseUnitName },
    { header: t('reports.reorder.supplier'), value: (r) => r.supplier?.name ?? '', width: 20 },
    { header: t('reports.reorder.order'), value: () => '', screenOnly: true, render: orderCell },
  ];
}
