// The list of the day's bills, newest first. One bill at a time opens to show its items; a
// second click on it or Escape closes it.
import { useEffect, useState } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { LiveSaleRow } from './LiveSaleRow';
import type { LiveSale } from './live_sale';
import { isNewBill } from './use_live_sales';

export interface LiveSalesListProps {
  /** null before the first answer. */
  sales: readonly LiveSale[] | null;
  stamps: ReadonlyMap<string, number | null>;
  now: number;
  /** A failure is shown: an empty list says nothing then. */
  quiet: boolean;
}

export function LiveSalesList({ sales, stamps, now, quiet }: LiveSalesListProps) {
  const t = useLookup();
  const [openId, setOpenId] = useState<string | null>(null);

  useEffect(() => {
    if (openId === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpenId(null);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [openId]);

  let body;
  if (sales === null) body = quiet ? null : <p className="px-5 py-6 text-[13px] text-muted">{t('common.loading')}</p>;
  else if (sales.length === 0) body = quiet ? null : <p className="px-5 py-6 text-[13px] text-muted">{t('live.empty')}</p>;
  else {
    body = (
      <ul className="flex flex-col gap-2 p-4">
        {sales.map((sale) => (
          <LiveSaleRow
            key={sale.id}
            sale={sale}
            fresh={isNewBill(stamps.get(sale.id), now)}
            open={openId === sale.id}
            onToggle={() => setOpenId((id) => (id === sale.id ? null : sale.id))}
          />
        ))}
      </ul>
    );
  }
  return (
    <section aria-label={t('live.list')} className="flex-1">
      {body}
    </section>
  );
}
