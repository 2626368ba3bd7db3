// The figures of the close-shift dialog as label and value texts, and the words for how the
// counted cash stands against the expected cash.
import { formatRupees } from '../../kit/format';
import type { ShiftSummary } from '../shifts/shift_summary';

export interface ShiftFigureLine {
  label: string;
  value: string;
}

type Lookup = (key: string, args?: Record<string, unknown>) => string;

/** Sales, opening cash, each listed account's net, credit sales and expenses when above 0, then the expected cash. */
export function closeShiftLines(summary: ShiftSummary, t: Lookup): ShiftFigureLine[] {
  const lines: ShiftFigureLine[] = [
    { label: t('shift.close.sales'), value: `${summary.saleCount} · ${formatRupees(summary.salesTotal)}` },
    { label: t('shift.close.openingCash'), value: formatRupees(summary.shift.openingCash) },
    ...summary.accounts.map((a) => ({ label: a.isCash ? t('shift.close.cashTaken') : a.name, value: formatRupees(a.net) })),
  ];
  if (summary.creditSales > 0) lines.push({ label: t('shift.close.onAccount'), value: formatRupees(summary.creditSales) });
  if (summary.expensesTotal > 0) lines.push({ label: t('shift.close.expenses'), value: formatRupees(summary.expensesTotal) });
  lines.push({ label: t('shift.close.expected'), value: formatRupees(summary.expectedCash) });
  return lines;
}

/** "The drawer balances.", "Rs 50 over" or "Rs 50 short". */
export function drawerDifferenceText(countedCash: number, expectedCash: number, t: Lookup): string {
  const difference = countedCash - expectedCash;
  if (difference === 0) return t('shift.close.balances');
  const amount = formatRupees(Math.abs(difference));
  return t(difference > 0 ? 'shift.close.over' : 'shift.close.short', { amount });
}
