// The four figures of a started cash book: the drawer with its last count, the online accounts,
// the total of both, and card money the bank has not paid yet (only when a card account is in
// the book).
import type { ReactNode } from 'react';

import { formatDate } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { Card } from '../../kit/ui/Card';
import { cn } from '../../kit/ui/cn';
import type { CashBookSummary } from './cash_book_reads';
import { DifferenceBadge } from './DifferenceBadge';

function Figure({ label, amount, strong, muted, children }: { label: string; amount: number; strong?: boolean; muted?: boolean; children: ReactNode }) {
  return (
    <Card className={cn('flex flex-col gap-1.5 p-4', strong && 'border-line-strong')}>
      <span className="text-xs font-medium text-muted">{label}</span>
      <span className={cn('text-xl tabular-nums', strong ? 'font-bold' : 'font-semibold', muted && 'text-muted')}>{formatRupees(amount)}</span>
      <div className="text-xs text-muted">{children}</div>
    </Card>
  );
}

export function CashBookFigures({ summary }: { summary: CashBookSummary }) {
  const t = useLookup();
  const started = summary.accounts.filter((a) => a.startedAt !== null);
  const drawerCheck = started.find((a) => a.group === 'cash')?.lastCheck ?? null;
  const online = started.filter((a) => a.group === 'online');
  const cardStarted = started.some((a) => a.group === 'card');
  return (
    <div className="grid grid-cols-[repeat(auto-fit,minmax(200px,1fr))] gap-3">
      <Figure label={t('cashBook.figures.cash')} amount={summary.totals.cash}>
        {drawerCheck === null ? (
          t('cashBook.figures.notCounted')
        ) : (
          <span className="flex flex-wrap items-center gap-2">
            {t('cashBook.figures.counted', { date: formatDate(drawerCheck.at) })} <DifferenceBadge difference={drawerCheck.difference} />
          </span>
        )}
      </Figure>
      <Figure label={t('cashBook.figures.online')} amount={summary.totals.online}>
        {online.length === 0 ? t('cashBook.figures.noOnline') : online.map((a) => `${a.name} ${formatRupees(a.balance)}`).join(' · ')}
      </Figure>
      <Figure label={t('cashBook.figures.total')} amount={summary.totals.total} strong>
        {t(cardStarted ? 'cashBook.figures.totalWithCard' : 'cashBook.figures.totalWithoutCard')}
      </Figure>
      {cardStarted ? (
        <Figure label={t('cashBook.figures.card')} amount={summary.totals.card} muted>
          {t('cashBook.figures.cardHint')}
        </Figure>
      ) : null}
    </div>
  );
}
