// A bill's totals: subtotal, the line discounts as a negative amount, tax and the total.
import { formatPaisa } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import type { Purchase } from './purchase_reads';

export function BillTotals({ purchase }: { purchase: Purchase }) {
  const t = useLookup();
  const rows: [string, number][] = [
    [t('purchases.editor.subtotal'), purchase.subtotal],
    [t('purchases.editor.totalDiscount'), -purchase.discount],
    [t('purchases.editor.tax'), purchase.tax],
  ];
  return (
    <dl className="ml-auto grid w-72 grid-cols-[1fr_auto] gap-x-6 gap-y-1">
      {rows.map(([label, amount]) => (
        <div key={label} className="contents">
          <dt className="text-muted">{label}</dt>
          <dd className="text-right tabular-nums">{formatPaisa(amount)}</dd>
        </div>
      ))}
      <dt className="font-semibold">{t('purchases.bills.total')}</dt>
      <dd className="text-right font-semibold tabular-nums">{formatPaisa(purchase.total)}</dd>
    </dl>
  );
}
