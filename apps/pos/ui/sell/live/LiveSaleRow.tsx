// One bill of the live list: when and where it was made, by whom and for whom, what was bought,
// the total, and how it was paid (or that it is paid at the desk). Opened, it lists its items.
import { useEffect, useRef } from 'react';

import { formatRupees, formatTime } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { cn } from '../../kit/ui/cn';
import type { LiveSale } from './live_sale';

export interface LiveSaleRowProps {
  sale: LiveSale;
  /** Made while the screen was open, a short while ago. */
  fresh: boolean;
  open: boolean;
  onToggle(): void;
}

function ItemsSummary({ sale }: { sale: LiveSale }) {
  const t = useLookup();
  const [only] = sale.items;
  if (sale.items.length === 1) return <span>{t('live.oneItem', { name: only.name, qty: only.qtyText })}</span>;
  return (
    <span>
      <span className="font-medium text-ink">{t('live.items', { count: sale.items.length })}</span>{' '}
      {sale.items.map((item) => item.name).join(', ')}
    </span>
  );
}

function PaymentMarks({ sale }: { sale: LiveSale }) {
  const t = useLookup();
  if (sale.billOnly) return <Badge variant="warn">{t('live.payAtDesk')}</Badge>;
  return (
    <span className="flex flex-wrap justify-end gap-1">
      {sale.payments.map((payment, index) => (
        <Badge key={index}>
          {payment.name} {formatRupees(payment.amount)}
        </Badge>
      ))}
      {sale.credit > 0 ? <Badge variant="danger">{t('live.onAccount', { amount: formatRupees(sale.credit) })}</Badge> : null}
    </span>
  );
}

function BillItems({ sale }: { sale: LiveSale }) {
  const t = useLookup();
  return (
    <div className="border-t border-line px-4 py-3 text-[13px]">
      <h3 className="mb-2 font-medium text-ink">{t('live.itemsOnBill', { invoice: sale.invoiceNo })}</h3>
      <ol className="flex list-decimal flex-col gap-1 pl-5">
        {sale.items.map((item, index) => (
          <li key={index}>
            <span className="flex justify-between gap-4">
              <span>
                {item.name} <span className="text-muted">{item.qtyText}</span>
              </span>
              <span className="tabular-nums">{formatRupees(item.amount)}</span>
            </span>
          </li>
        ))}
      </ol>
      <p className="mt-2 flex justify-end gap-4 text-muted">
        <span>{t('live.items', { count: sale.items.length })}</span>
        {sale.discount > 0 ? <span>{t('live.discount', { amount: formatRupees(sale.discount) })}</span> : null}
        <span className="font-semibold text-ink">{t('live.total', { amount: formatRupees(sale.total) })}</span>
      </p>
    </div>
  );
}

export function LiveSaleRow({ sale, fresh, open, onToggle }: LiveSaleRowProps) {
  const t = useLookup();
  const row = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (open) row.current?.scrollIntoView({ block: 'nearest' });
  }, [open]);

  return (
    <li
      ref={row}
      aria-label={t('live.bill', { invoice: sale.invoiceNo })}
      className={cn('rounded-lg border bg-surface transition-colors', fresh ? 'border-ok bg-ok/10' : 'border-line')}
    >
      <button type="button" aria-expanded={open} onClick={onToggle} className="flex w-full cursor-pointer items-center gap-4 px-4 py-3 text-left">
        <span className="flex min-w-0 flex-1 flex-col gap-1 text-[13px] text-muted">
          <span className="flex flex-wrap items-center gap-2">
            <span className="font-semibold text-ink tabular-nums">{formatTime(sale.createdAt)}</span>
            {fresh ? <Badge variant="ok">{t('live.new')}</Badge> : null}
            <span className="text-ink">{sale.invoiceNo}</span>
            {sale.counterName !== null ? <span>{sale.counterName}</span> : null}
            {sale.cashierName !== '' ? <span>{sale.cashierName}</span> : null}
            {sale.customerName !== null ? <span>{t('live.forCustomer', { name: sale.customerName })}</span> : null}
          </span>
          <span className="truncate">
            <ItemsSummary sale={sale} />
          </span>
        </span>
        <span className="flex shrink-0 flex-col items-end gap-1">
          <span className="text-xl font-semibold text-ink tabular-nums">{formatRupees(sale.total)}</span>
          <PaymentMarks sale={sale} />
        </span>
      </button>
      {open ? <BillItems sale={sale} /> : null}
    </li>
  );
}
