// The live sales screen's top bar: the mark, the screen's and the store's names, the day's bill
// count and takings (or, at the limit, that only the latest bills are shown), the time, "Lock".
import { formatRupees, formatTime } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { LogoMark } from '../../kit/ui/Logo';
import { LIVE_SALES_LIMIT } from './list_live_sales';
import type { LiveSale } from './live_sale';

export interface LiveSalesHeaderProps {
  storeName: string;
  /** null before the first answer. */
  sales: readonly LiveSale[] | null;
  now: number;
  onLock(): void;
}

function DayFigures({ sales }: { sales: readonly LiveSale[] }) {
  const t = useLookup();
  const count = sales.length;
  if (count >= LIVE_SALES_LIMIT) return <span>{t('live.latest', { count })}</span>;
  const sum = sales.reduce((total, sale) => total + sale.total, 0);
  return (
    <span>
      {t('live.billsToday', { count })} · <span className="font-semibold text-ink tabular-nums">{formatRupees(sum)}</span>
    </span>
  );
}

export function LiveSalesHeader({ storeName, sales, now, onLock }: LiveSalesHeaderProps) {
  const t = useLookup();
  return (
    <header className="sticky top-0 z-10 flex items-center gap-4 border-b border-line bg-surface px-5 py-3">
      <LogoMark size={32} />
      <div className="flex min-w-0 flex-col leading-tight">
        <h1 className="text-base font-semibold text-ink">{t('live.title')}</h1>
        {storeName !== '' ? <span className="truncate text-[13px] text-muted">{storeName}</span> : null}
      </div>
      <div className="ml-auto flex items-center gap-5 text-[13px] text-muted">
        {sales !== null ? <DayFigures sales={sales} /> : null}
        <time aria-label={t('live.timeNow')} className="text-lg font-semibold text-ink tabular-nums">
          {formatTime(now)}
        </time>
        <Button variant="secondary" onClick={onLock}>
          {t('live.lock')}
        </Button>
      </div>
    </header>
  );
}
